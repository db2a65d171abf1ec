// SPDX-License-Identifier: BSD-3-Clause
// The six entry points driven the way the server drives them, with UDF_ARGS
// records built from the input:
//
//   byte 0          bit 0: 0 argon2_password, 1 argon2_pverify;
//                   the rest, modulo 9: the argument count (0 to 8)
//   bytes 1..count  one byte per argument: bits 0-2 its type
//                   (0, 4, 5 STRING_RESULT, 1 INT_RESULT, 2 REAL_RESULT,
//                   3 DECIMAL_RESULT, 6 ROW_RESULT, 7 TIME_RESULT), bit 3 a
//                   null value pointer
//   the rest        the argument values, separated by 0x1f bytes; an INT or
//                   REAL value is its first 8 bytes, zero-filled
//
// Every value is a heap block of exactly its length (8 bytes for INT and
// REAL), so ASan reports a read past an argument.
//
// Checked around init: on failure one NUL-terminated message within 256
// bytes and ptr as the host left it; on success no message, ptr set, the
// UDF_INIT fields the function sets, and a record that holds what the
// arguments allow. Neither init writes argument values; argon2_pverify_init
// writes no type either, argon2_password_init only those of arguments 4 on.
// When the record is cheap to compute the row entry runs once, with what
// the server hands a row (arguments 4 on of argon2_password as 8-byte
// integers); a hash that argon2_password returns must read back into its
// own record and must verify with argon2_pverify, and a second row with
// another password must fail. Deinit must leave ptr null; LeakSanitizer
// reports anything left allocated.
#include <argon2.h>
#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/encoding.h"
#include "functions/call_record.h"
#include "functions/entry_points.h"
#include "utils/int_argument.h"

namespace {

constexpr unsigned maximum_arguments = 8;
constexpr char separator = 0x1f;
constexpr size_t number_size = 8;
constexpr size_t message_limit = 256;
// The server's message buffer is larger than what the module may write.
constexpr size_t message_buffer_size = 512;
constexpr unsigned char untouched = 0xa5;
constexpr size_t result_buffer_size = 256;
// Rows run only for records at most this costly (KiB of memory times
// passes) and with at most this many lanes, so that an execution stays in
// the milliseconds. argon2_password's smallest record, m = 1024 and t = 1,
// is within it.
constexpr uint64_t row_budget = 1024;
constexpr uint32_t row_lanes = 4;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr Item_result type_codes[8] = {
    STRING_RESULT,  INT_RESULT,    REAL_RESULT, DECIMAL_RESULT,
    STRING_RESULT,  STRING_RESULT, ROW_RESULT,  TIME_RESULT};

// The UDF_ARGS record and the blocks behind it, with a copy of everything
// init is given to see what it changed.
struct Arguments {
  UDF_ARGS record{};
  Item_result types[maximum_arguments]{};
  char *values[maximum_arguments]{};
  unsigned long lengths[maximum_arguments]{};
  Item_result given_types[maximum_arguments]{};
  char *given_values[maximum_arguments]{};
  unsigned long given_lengths[maximum_arguments]{};
  // The bytes each value block held when it was built.
  char *contents[maximum_arguments]{};
  // Blocks that replace a value for the rows.
  char *row_values[maximum_arguments]{};

  Arguments() {
    record.arg_type = types;
    record.args = values;
    record.lengths = lengths;
  }
  Arguments(const Arguments &) = delete;
  Arguments &operator=(const Arguments &) = delete;

  ~Arguments() {
    for (unsigned i = 0; i < maximum_arguments; ++i) {
      std::free(given_values[i]);
      std::free(contents[i]);
      std::free(row_values[i]);
    }
  }

  // Adds an argument whose value is `length` bytes at `bytes`, or none.
  void add(Item_result type, bool null_value, const uint8_t *bytes,
           size_t length) {
    unsigned i = record.arg_count++;
    types[i] = type;
    if (!null_value) {
      bool number = type == INT_RESULT || type == REAL_RESULT;
      size_t size = number ? number_size : length;
      char *block = static_cast<char *>(std::malloc(size));
      char *copy = static_cast<char *>(std::malloc(size));
      check(block != nullptr && copy != nullptr);
      if (number) std::memset(block, 0, number_size);
      if (length != 0)
        std::memcpy(block, bytes, length < size ? length : size);
      if (size != 0) std::memcpy(copy, block, size);
      values[i] = block;
      contents[i] = copy;
      lengths[i] = size;
    }
    given_types[i] = types[i];
    given_values[i] = values[i];
    given_lengths[i] = lengths[i];
  }

  void check_values_unchanged() const {
    for (unsigned i = 0; i < record.arg_count; ++i) {
      check(values[i] == given_values[i] && lengths[i] == given_lengths[i]);
      if (values[i] != nullptr && lengths[i] != 0)
        check(std::memcmp(values[i], contents[i], lengths[i]) == 0);
    }
  }

  // What the server hands the rows once init has marked arguments `from`
  // on as integers: their 64-bit values (the module's reader stands in for
  // the server's conversion, which the unit tests pin down).
  void convert_to_row_integers(unsigned from) {
    for (unsigned i = from; i < record.arg_count; ++i) {
      if (values[i] == nullptr || given_types[i] == INT_RESULT) continue;
      int64_t value =
          read_integer_argument(given_types[i], values[i], lengths[i]);
      char *block = static_cast<char *>(std::malloc(number_size));
      check(block != nullptr);
      std::memcpy(block, &value, number_size);
      row_values[i] = block;
      values[i] = block;
      lengths[i] = number_size;
    }
  }

  // Replaces the password the rows get with one whose last byte differs.
  void change_row_password() {
    size_t length = lengths[0];
    char *block = static_cast<char *>(std::malloc(length));
    check(block != nullptr);
    std::memcpy(block, values[0], length);
    block[length - 1] = static_cast<char>(block[length - 1] ^ 1);
    std::free(row_values[0]);
    row_values[0] = block;
    values[0] = block;
  }

  // Arguments `from` and later may only have been marked as integers.
  void check_types_unchanged(unsigned from) const {
    for (unsigned i = 0; i < record.arg_count; ++i)
      check(types[i] == given_types[i] || (i >= from && types[i] == INT_RESULT));
  }
};

void parse(const uint8_t *data, size_t size, Arguments &arguments,
           bool *verify) {
  size_t at = 0;
  uint8_t selector = size > 0 ? data[at++] : 0;
  *verify = (selector & 1) != 0;
  unsigned count = (selector >> 1) % (maximum_arguments + 1);
  uint8_t kinds[maximum_arguments]{};
  for (unsigned i = 0; i < count && at < size; ++i) kinds[i] = data[at++];
  for (unsigned i = 0; i < count; ++i) {
    size_t end = at;
    while (end < size && data[end] != separator) ++end;
    arguments.add(type_codes[kinds[i] & 7], (kinds[i] & 8) != 0, data + at,
                  end - at);
    at = end < size ? end + 1 : end;
  }
}

struct Frame {
  UDF_INIT initid{};
  char message[message_buffer_size];
  char *host_ptr;

  Frame() {
    std::memset(message, untouched, sizeof message);
    // What the server leaves in the fields the module may set.
    host_ptr = reinterpret_cast<char *>(&initid.extension);
    initid.ptr = host_ptr;
    initid.maybe_null = 7;
    initid.max_length = 12345;
  }

  bool message_untouched() const {
    for (char c : message) {
      if (static_cast<unsigned char>(c) != untouched) return false;
    }
    return true;
  }

  // One message, NUL-terminated within the limit, nothing after the limit.
  void check_failure() const {
    check(initid.ptr == host_ptr);
    check(std::memchr(message, '\0', message_limit) != nullptr);
    check(std::strncmp(message, "Error: ", 7) == 0 ||
          std::strncmp(message, "Usage: ", 7) == 0);
    for (size_t i = message_limit; i < sizeof message; ++i)
      check(static_cast<unsigned char>(message[i]) == untouched);
  }

  void check_success() const {
    check(message_untouched());
    check(initid.ptr != nullptr && initid.ptr != host_ptr);
  }

  Argon2_Context *record() const {
    return &call_record(const_cast<UDF_INIT *>(&initid))->context;
  }
};

bool cheap_to_compute(const Argon2_Context &context) {
  return static_cast<uint64_t>(context.m_cost) * context.t_cost <= row_budget &&
         context.lanes <= row_lanes;
}

// Fields every record holds after a successful init.
void check_common_record(const Argon2_Context &context,
                         const Arguments &arguments) {
  check(context.out != nullptr && context.salt != nullptr);
  // The record holds its own copy of the password.
  check(context.pwd != nullptr &&
        context.pwd != reinterpret_cast<uint8_t *>(arguments.values[0]));
  check(context.pwdlen == arguments.lengths[0] && context.pwdlen > 0);
  check(std::memcmp(context.pwd, arguments.values[0], context.pwdlen) == 0);
  check(context.secretlen <= 64);
  check(context.secret != nullptr || context.secretlen == 0);
  check(context.ad == nullptr && context.adlen == 0);
  check(context.allocate_cbk == nullptr && context.free_cbk == nullptr);
  check(context.flags == 0);
  check(context.threads == context.lanes);
  check(validate_inputs(&context) == ARGON2_OK);
}

// argon2_pverify over (password, [secret,] hash) must answer 1.
void check_verifies(const Arguments &hashed, const char *hash,
                    size_t hash_length) {
  Arguments arguments;
  auto hashed_argument = [&](unsigned i) {
    arguments.add(STRING_RESULT, hashed.values[i] == nullptr,
                  reinterpret_cast<const uint8_t *>(hashed.values[i]),
                  hashed.lengths[i]);
  };
  hashed_argument(0);
  if (hashed.record.arg_count >= 2) hashed_argument(1);
  arguments.add(STRING_RESULT, false, reinterpret_cast<const uint8_t *>(hash),
                hash_length);
  Frame frame;
  check(argon2_pverify_init(&frame.initid, &arguments.record,
                            frame.message) == 0);
  char is_null = 0;
  char error = 0;
  check(argon2_pverify(&frame.initid, &arguments.record, &is_null, &error) ==
        1);
  check(error == 0 && is_null == 0);
  argon2_pverify_deinit(&frame.initid);
  check(frame.initid.ptr == nullptr);
}

void run_password(Arguments &arguments) {
  Frame frame;
  unsigned count = arguments.record.arg_count;
  my_bool failed =
      argon2_password_init(&frame.initid, &arguments.record, frame.message);
  arguments.check_values_unchanged();
  arguments.check_types_unchanged(3);
  if (failed != 0) {
    check(failed == 1);
    frame.check_failure();
    return;
  }
  frame.check_success();
  check(count == 1 || count == 2 || count == 3 || count == 6 || count == 7);
  for (unsigned i = 3; i < count; ++i)
    check(arguments.types[i] == INT_RESULT);
  check(frame.initid.maybe_null == 1 && frame.initid.max_length == 256);

  const Argon2_Context &context = *frame.record();
  check_common_record(context, arguments);
  check(context.outlen == 16 || context.outlen == 32 || context.outlen == 64);
  check(context.saltlen >= 8 && context.saltlen <= 32);
  check(context.m_cost >= 1024 && context.m_cost <= 1048576);
  check(context.t_cost >= 1 && context.t_cost <= 10);
  check(context.lanes >= 1 && context.lanes <= 32);
  check(context.version == ARGON2_VERSION_13);

  if (cheap_to_compute(context)) {
    // The result block is as large as the server promises and no larger.
    auto *result = static_cast<char *>(std::malloc(result_buffer_size));
    check(result != nullptr);
    unsigned long length = 0;
    char is_null = 0;
    char error = 0;
    arguments.convert_to_row_integers(3);
    char *hash = argon2_password(&frame.initid, &arguments.record, result,
                                 &length, &is_null, &error);
    check(hash == result && error == 0 && is_null == 0);
    check(length < result_buffer_size && std::strlen(hash) == length);

    // The string carries exactly the record's values.
    auto *salt = static_cast<uint8_t *>(std::malloc(context.saltlen));
    auto *tag = static_cast<uint8_t *>(std::malloc(context.outlen));
    check(salt != nullptr && tag != nullptr);
    Argon2_Context read{};
    read.salt = salt;
    read.saltlen = context.saltlen;
    read.out = tag;
    read.outlen = context.outlen;
    check(decode_string(&read, hash, Argon2_id) == ARGON2_OK);
    check(read.version == context.version && read.m_cost == context.m_cost &&
          read.t_cost == context.t_cost && read.lanes == context.lanes);
    check(read.saltlen == context.saltlen &&
          std::memcmp(salt, context.salt, context.saltlen) == 0);
    check(read.outlen == context.outlen &&
          std::memcmp(tag, context.out, context.outlen) == 0);
    std::free(tag);
    std::free(salt);

    check_verifies(arguments, hash, length);

    arguments.change_row_password();
    auto *other = static_cast<char *>(std::malloc(result_buffer_size));
    check(other != nullptr);
    char *refused = argon2_password(&frame.initid, &arguments.record, other,
                                    &length, &is_null, &error);
    check(refused == nullptr && is_null == 1 && error == 1);
    std::free(other);
    std::free(result);
  }

  argon2_password_deinit(&frame.initid);
  check(frame.initid.ptr == nullptr);
}

void run_verify(Arguments &arguments) {
  Frame frame;
  my_bool failed =
      argon2_pverify_init(&frame.initid, &arguments.record, frame.message);
  arguments.check_values_unchanged();
  arguments.check_types_unchanged(maximum_arguments);
  if (failed != 0) {
    check(failed == 1);
    frame.check_failure();
    return;
  }
  frame.check_success();
  unsigned count = arguments.record.arg_count;
  check(count == 2 || count == 3);
  check(frame.initid.maybe_null == 0 && frame.initid.max_length == 1);

  const Argon2_Context &context = *frame.record();
  check_common_record(context, arguments);
  check(context.outlen >= 4 && context.outlen <= 256);
  check(context.saltlen >= 8 && context.saltlen <= 256);
  bool secret_given = count == 3 && arguments.values[1] != nullptr;
  check(secret_given == (context.secret != nullptr));
  if (secret_given) {
    check(context.secretlen == arguments.lengths[1]);
    check(arguments.lengths[1] == 0 ||
          std::memcmp(context.secret, arguments.values[1],
                      arguments.lengths[1]) == 0);
  }

  if (cheap_to_compute(context)) {
    uint8_t decoded[256];
    std::memcpy(decoded, context.out, context.outlen);
    char is_null = 0;
    char error = 0;
    long long answer =
        argon2_pverify(&frame.initid, &arguments.record, &is_null, &error);
    check(answer == 0 || answer == 1);
    // A failed computation is a plain 0: the error flag would become NULL.
    check(error == 0 && is_null == 0);
    // The decoded tag stays as it was for the next row.
    check(std::memcmp(decoded, context.out, context.outlen) == 0);
  }

  argon2_pverify_deinit(&frame.initid);
  check(frame.initid.ptr == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Arguments arguments;
  bool verify = false;
  parse(data, size, arguments, &verify);
  if (verify) {
    run_verify(arguments);
  } else {
    run_password(arguments);
  }
  return 0;
}
