// SPDX-License-Identifier: BSD-3-Clause
#include "functions/udf_call.h"

#include <gtest/gtest.h>

#include <cstring>

#include "functions/entry_points.h"

namespace {
// Only the address matters: it is a non-null pointer that no allocation can equal, so context()
// can tell it from a real call record.
char host_slot;
constexpr size_t host_message_limit = 256;
constexpr size_t result_size = 256;
constexpr char result_marker = '\x6b';

std::string raw_bytes(const void *value, size_t size) {
  return std::string(static_cast<const char *>(value), size);
}
}  // namespace

char *const UdfCall::host_ptr = &host_slot;

Arg str(std::string bytes) {
  unsigned long length = bytes.size();
  // The length is read before the move, which may leave bytes empty.
  return {STRING_RESULT, std::move(bytes), length};
}

Arg null_arg(Item_result type) { return {type, std::nullopt, 0}; }

// The value bytes and the length entry differ: 8192 gives 8 bytes of value but a length of 4, its
// digit count.
Arg int_arg(long long value) {
  return {INT_RESULT, raw_bytes(&value, sizeof value),
          std::to_string(value).size()};
}

Arg real_arg(double value) {
  return {REAL_RESULT, raw_bytes(&value, sizeof value), sizeof value};
}

Arg decimal_arg(std::string text) {
  unsigned long length = text.size();
  return {DECIMAL_RESULT, std::move(text), length};
}

std::string int_bytes(long long value) { return raw_bytes(&value, sizeof value); }

UdfCall::UdfCall(std::vector<Arg> arguments)
    : arguments_(std::move(arguments)) {
  // The argument bytes stay in arguments_, which is never resized, so the
  // value pointers stay valid for the call's life as the host's do.
  for (Arg &argument : arguments_) {
    types_.push_back(argument.type);
    values_.push_back(argument.bytes ? argument.bytes->data() : nullptr);
    lengths_.push_back(argument.length);
  }
  // These pointers are taken after the loop because push_back may move the vectors' storage. Later
  // changes assign elements in place, so the entries see them through the same pointers.
  args.arg_count = static_cast<unsigned>(arguments_.size());
  args.arg_type = types_.data();
  args.args = values_.data();
  args.lengths = lengths_.data();
  // What the server has put there before init.
  initid.maybe_null = 7;
  initid.max_length = 4242;
  initid.ptr = host_ptr;
  message.fill(message_marker);
}

UdfCall::~UdfCall() {
  if (initialised_ != Family::none) deinit();
}

my_bool UdfCall::password_init() {
  my_bool failed = argon2_password_init(&initid, &args, message.data());
  if (!failed) initialised_ = Family::password;
  return failed;
}

my_bool UdfCall::pverify_init() {
  my_bool failed = argon2_pverify_init(&initid, &args, message.data());
  if (!failed) initialised_ = Family::pverify;
  return failed;
}

// Resetting the family makes a second call do nothing, so the destructor does not release again
// after a test's own deinit.
void UdfCall::deinit() {
  if (initialised_ == Family::password) argon2_password_deinit(&initid);
  if (initialised_ == Family::pverify) argon2_pverify_deinit(&initid);
  initialised_ = Family::none;
}

std::optional<std::string> UdfCall::password_row() {
  // The server's field-width buffer; larger than what the module writes.
  char result[result_size + 64];
  // With no zero byte in the buffer beforehand, a NUL found below was written by the entry.
  std::memset(result, result_marker, sizeof result);
  // 0xdead is 57005, longer than any string that fits, so an entry that leaves the length unset
  // fails the comparison with strlen.
  unsigned long length = 0xdead;
  is_null = 0;
  error = 0;
  char *value =
      argon2_password(&initid, &args, result, &length, &is_null, &error);
  if (value == nullptr) return std::nullopt;
  EXPECT_EQ(value, result);
  const void *nul = std::memchr(result, '\0', result_size);
  EXPECT_NE(nul, nullptr) << "no NUL within 256 bytes";
  // Without a NUL in range, strlen could run past the buffer.
  if (nul == nullptr) return std::nullopt;
  EXPECT_EQ(length, std::strlen(result));
  return std::string(result);
}

long long UdfCall::pverify_row() {
  is_null = 0;
  error = 0;
  return argon2_pverify(&initid, &args, &is_null, &error);
}

// Call this once, before set_row_value: it copies from arguments_, which it then overwrites, and
// it replaces the row pointers. Lengths stay, as the values are the same.
void UdfCall::move_arguments_to_new_buffers() {
  for (Arg &argument : arguments_) {
    if (!argument.bytes) continue;
    size_t i = &argument - arguments_.data();
    row_values_.push_back(*argument.bytes);
    // An entry that kept a pointer from init now reads 0xA5 bytes instead of the value.
    std::memset(argument.bytes->data(), 0xA5, argument.bytes->size());
    values_[i] = row_values_.back().data();
  }
}

// The length becomes the byte count, so an integer from int_bytes gets 8 here, not its digit
// count. The type stays as given at construction, and position must be below the argument count.
void UdfCall::set_row_value(size_t position, std::optional<std::string> bytes) {
  if (!bytes) {
    values_[position] = nullptr;
    lengths_[position] = 0;
    return;
  }
  row_values_.push_back(std::move(*bytes));
  values_[position] = row_values_.back().data();
  lengths_[position] = row_values_.back().size();
}

std::string UdfCall::message_text() const {
  const void *nul = std::memchr(message.data(), '\0', host_message_limit);
  EXPECT_NE(nul, nullptr) << "message not terminated within 256 bytes";
  // Bytes 256 to 511 are a guard area; the first changed one is reported and ends the scan.
  for (size_t i = host_message_limit; i < message_size; ++i) {
    if (message[i] != message_marker) {
      ADD_FAILURE() << "message buffer written at byte " << i;
      break;
    }
  }
  if (nul == nullptr) return std::string(message.data(), host_message_limit);
  return std::string(message.data());
}

bool UdfCall::message_untouched() const {
  for (char c : message) {
    if (c != message_marker) return false;
  }
  return true;
}

std::vector<uint8_t> bytes_of(const uint8_t *bytes, size_t count) {
  return std::vector<uint8_t>(bytes, bytes + count);
}
