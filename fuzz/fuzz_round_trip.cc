// SPDX-License-Identifier: BSD-3-Clause
// Records in the ranges the writer admits (version 16 or 19, m >= 8 and
// >= 8 * lanes, t >= 1, 1 to 16777215 lanes, 8 to 64 salt bytes, 4 to 256
// tag bytes) go through encode_string and back through decode_string, and
// must come back unchanged. Also checked on the way:
//   - the text has the length the format gives for the values;
//   - the writer fits a destination one byte longer than the text and
//     refuses one exactly as long (ASan watches the exact heap blocks);
//   - the reader fits buffers of exactly the decoded sizes;
//   - for version 16 the text without its version field reads the same.
#include <argon2.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding/encoding.h"

namespace {

constexpr size_t text_buffer_size = 512;
constexpr uint32_t maximum_lanes = 0xFFFFFF;
constexpr uint32_t decode_capacity = 256;
// "$" "$v=" "$m=" ",t=" ",p=" "$" "$"
constexpr size_t literal_length = 15;
constexpr char variant_name[] = "argon2id";

uint8_t password[] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};

void check(bool condition) {
  if (!condition) std::abort();
}

size_t expected_text_length(const Argon2_Context &context) {
  return literal_length + (sizeof variant_name - 1) + numlen(context.version) +
         numlen(context.m_cost) + numlen(context.t_cost) +
         numlen(context.lanes) + b64len(context.saltlen) +
         b64len(context.outlen);
}

// Reads `text` into buffers of `salt_capacity` and `tag_capacity` bytes and
// compares every value the text carries with `original`.
void check_read_back(const Argon2_Context &original, const char *text,
                     uint32_t salt_capacity, uint32_t tag_capacity) {
  auto *salt = static_cast<uint8_t *>(std::malloc(salt_capacity));
  auto *tag = static_cast<uint8_t *>(std::malloc(tag_capacity));
  check(salt != nullptr && tag != nullptr);
  Argon2_Context read{};
  read.salt = salt;
  read.saltlen = salt_capacity;
  read.out = tag;
  read.outlen = tag_capacity;
  read.pwd = password;
  read.pwdlen = sizeof password;
  check(decode_string(&read, text, Argon2_id) == ARGON2_OK);
  check(read.version == original.version);
  check(read.m_cost == original.m_cost);
  check(read.t_cost == original.t_cost);
  check(read.lanes == original.lanes && read.threads == original.lanes);
  check(read.saltlen == original.saltlen &&
        std::memcmp(salt, original.salt, original.saltlen) == 0);
  check(read.outlen == original.outlen &&
        std::memcmp(tag, original.out, original.outlen) == 0);
  std::free(tag);
  std::free(salt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);

  Argon2_Context context{};
  context.version =
      input.ConsumeBool() ? ARGON2_VERSION_13 : ARGON2_VERSION_10;
  context.lanes = input.ConsumeIntegralInRange<uint32_t>(1, maximum_lanes);
  uint32_t minimum_m_cost = 8 * context.lanes;
  context.m_cost =
      input.ConsumeIntegralInRange<uint32_t>(minimum_m_cost, UINT32_MAX);
  context.t_cost = input.ConsumeIntegralInRange<uint32_t>(1, UINT32_MAX);
  context.threads = context.lanes;
  bool exact_capacities = input.ConsumeBool();
  std::vector<uint8_t> salt = input.ConsumeBytes<uint8_t>(
      input.ConsumeIntegralInRange<size_t>(8, 64));
  std::vector<uint8_t> tag = input.ConsumeBytes<uint8_t>(
      input.ConsumeIntegralInRange<size_t>(4, 256));
  // Running out of input gives short vectors; fill them up to the length
  // chosen above (at least the minimum) with zeros.
  if (salt.size() < 8) salt.resize(8);
  if (tag.size() < 4) tag.resize(4);
  context.salt = salt.data();
  context.saltlen = static_cast<uint32_t>(salt.size());
  context.out = tag.data();
  context.outlen = static_cast<uint32_t>(tag.size());
  context.pwd = password;
  context.pwdlen = sizeof password;

  char text[text_buffer_size];
  check(encode_string(text, sizeof text, &context, Argon2_id) == ARGON2_OK);
  size_t length = std::strlen(text);
  check(length == expected_text_length(context));

  // Exact fit, and one byte short.
  auto *exact = static_cast<char *>(std::malloc(length + 1));
  check(exact != nullptr);
  check(encode_string(exact, length + 1, &context, Argon2_id) == ARGON2_OK);
  check(std::memcmp(exact, text, length + 1) == 0);
  std::free(exact);
  auto *short_by_one = static_cast<char *>(std::malloc(length));
  check(short_by_one != nullptr);
  check(encode_string(short_by_one, length, &context, Argon2_id) ==
        ARGON2_ENCODING_FAIL);
  std::free(short_by_one);

  if (exact_capacities) {
    check_read_back(context, text, context.saltlen, context.outlen);
  } else {
    check_read_back(context, text, decode_capacity, decode_capacity);
  }

  if (context.version == ARGON2_VERSION_10) {
    // "$argon2id$v=16$m=..." without "$v=16" is "$argon2id$m=...".
    constexpr size_t head = 1 + sizeof variant_name - 1;
    constexpr size_t field = 5;
    check(std::memcmp(text + head, "$v=16", field) == 0);
    std::memmove(text + head, text + head + field, length - head - field + 1);
    check_read_back(context, text, decode_capacity, decode_capacity);
  }
  return 0;
}
