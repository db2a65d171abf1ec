// SPDX-License-Identifier: BSD-3-Clause
// Arbitrary text into decode_string, set up the way argon2_pverify_init
// calls it: 256-byte tag and salt buffers with their capacities in outlen
// and saltlen, a password, everything else zero. The buffers are heap blocks
// of exactly 256 bytes, so ASan reports any byte the reader puts past them.
//
// A text the reader accepts must give a record that validates and that the
// writer turns back into the very same text (with "$v=16" added when the
// text had no version field); anything else aborts.
#include <argon2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/encoding.h"

namespace {

constexpr uint32_t capacity = 256;
constexpr char variant_head[] = "$argon2id";
constexpr size_t variant_head_length = sizeof variant_head - 1;
constexpr char version_16_field[] = "$v=16";
constexpr size_t version_16_field_length = sizeof version_16_field - 1;

uint8_t password[] = {'h', 'u', 'n', 't', 'e', 'r', '2'};

void check(bool condition) {
  if (!condition) std::abort();
}

// With this context only a malformed text or one of these validation codes
// can come back.
bool is_possible_failure(int code) {
  switch (code) {
    case ARGON2_DECODING_FAIL:
    case ARGON2_OUTPUT_TOO_SHORT:
    case ARGON2_SALT_TOO_SHORT:
    case ARGON2_MEMORY_TOO_LITTLE:
    case ARGON2_TIME_TOO_SMALL:
    case ARGON2_LANES_TOO_FEW:
    case ARGON2_LANES_TOO_MANY:
      return true;
    default:
      return false;
  }
}

// Writes the record into a heap block exactly one byte longer than
// `expected` and compares.
void check_written_back(const Argon2_Context &context, const char *expected,
                        size_t expected_length) {
  auto *written = static_cast<char *>(std::malloc(expected_length + 1));
  check(written != nullptr);
  int code = encode_string(written, expected_length + 1, &context, Argon2_id);
  check(code == ARGON2_OK);
  check(std::memcmp(written, expected, expected_length + 1) == 0);
  std::free(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto *text = static_cast<char *>(std::malloc(size + 1));
  auto *tag = static_cast<uint8_t *>(std::malloc(capacity));
  auto *salt = static_cast<uint8_t *>(std::malloc(capacity));
  check(text != nullptr && tag != nullptr && salt != nullptr);
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';

  Argon2_Context context{};
  context.out = tag;
  context.outlen = capacity;
  context.salt = salt;
  context.saltlen = capacity;
  context.pwd = password;
  context.pwdlen = sizeof password;

  int code = decode_string(&context, text, Argon2_id);
  if (code != ARGON2_OK) {
    check(is_possible_failure(code));
  } else {
    // The reader fills and clears fields but never moves the caller's
    // buffers or the password.
    check(context.out == tag && context.salt == salt);
    check(context.pwd == password && context.pwdlen == sizeof password);
    check(context.outlen >= 4 && context.outlen <= capacity);
    check(context.saltlen >= 8 && context.saltlen <= capacity);
    check(context.threads == context.lanes);
    check(context.secret == nullptr && context.secretlen == 0);
    check(context.ad == nullptr && context.adlen == 0);
    check(context.allocate_cbk == nullptr && context.free_cbk == nullptr);
    check(context.flags == 0);
    check(validate_inputs(&context) == ARGON2_OK);

    // An accepted text starts with "$argon2id" and goes on with either the
    // version field or "$m=".
    size_t length = std::strlen(text);
    check(length > variant_head_length &&
          std::memcmp(text, variant_head, variant_head_length) == 0);
    const char *rest = text + variant_head_length;
    if (std::strncmp(rest, "$v=", 3) == 0) {
      check_written_back(context, text, length);
    } else {
      check(std::strncmp(rest, "$m=", 3) == 0);
      check(context.version == ARGON2_VERSION_10);
      size_t with_version_length = length + version_16_field_length;
      auto *with_version =
          static_cast<char *>(std::malloc(with_version_length + 1));
      check(with_version != nullptr);
      std::memcpy(with_version, variant_head, variant_head_length);
      std::memcpy(with_version + variant_head_length, version_16_field,
                  version_16_field_length);
      std::memcpy(with_version + variant_head_length + version_16_field_length,
                  rest, length - variant_head_length + 1);
      check_written_back(context, with_version, with_version_length);
      std::free(with_version);
    }
  }

  std::free(salt);
  std::free(tag);
  std::free(text);
  return 0;
}
