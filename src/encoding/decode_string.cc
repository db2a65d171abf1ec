// SPDX-License-Identifier: BSD-3-Clause
// Reader of the encoded hash string: exactly the writer's grammar, except
// that a missing version field means version 16. Numbers must be minimal
// decimals and base64 minimal and unpadded, so one set of values has one
// accepted text. One pass, no allocation; values are stored as they are read.
#include "encoding/encoding.h"

namespace {

constexpr uint32_t version_without_field = ARGON2_VERSION_10;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The position after `piece` when the text starts with it, else null. Stops
// at the first difference, so it never reads past the text's NUL.
const char *expect(const char *text, const char *piece) noexcept {
  for (; *piece != '\0'; ++text, ++piece) {
    if (*text != *piece) return nullptr;
  }
  return text;
}

// A minimal unsigned decimal of at most 2^32 - 1; null when malformed.
const char *read_number(const char *text, uint32_t *value) noexcept {
  if (!is_digit(*text)) return nullptr;
  if (text[0] == '0' && is_digit(text[1])) return nullptr;
  uint32_t number = 0;
  for (; is_digit(*text); ++text) {
    auto digit = static_cast<uint32_t>(*text - '0');
    if (number > UINT32_MAX / 10) return nullptr;
    number *= 10;
    if (digit > UINT32_MAX - number) return nullptr;
    number += digit;
  }
  *value = number;
  return text;
}

// Decodes a base64 field into a buffer whose capacity `*length` holds;
// `*length` becomes the number of bytes decoded.
const char *read_base64(const char *text, uint8_t *buffer,
                        uint32_t *length) noexcept {
  size_t count = *length;
  text = from_base64(buffer, &count, text);
  if (text != nullptr) *length = static_cast<uint32_t>(count);
  return text;
}

}  // namespace

int decode_string(Argon2_Context *context, const char *text,
                  argon2_type type) noexcept {
  const char *name = argon2_type2string(type, 0);
  if (name == nullptr) return ARGON2_INCORRECT_TYPE;

  const char *at = expect(text, "$");
  if (at != nullptr) at = expect(at, name);
  if (at == nullptr) return ARGON2_DECODING_FAIL;

  context->version = version_without_field;
  if (const char *after = expect(at, "$v="); after != nullptr) {
    at = read_number(after, &context->version);
    if (at == nullptr) return ARGON2_DECODING_FAIL;
  }

  if ((at = expect(at, "$m=")) == nullptr ||
      (at = read_number(at, &context->m_cost)) == nullptr ||
      (at = expect(at, ",t=")) == nullptr ||
      (at = read_number(at, &context->t_cost)) == nullptr ||
      (at = expect(at, ",p=")) == nullptr ||
      (at = read_number(at, &context->lanes)) == nullptr) {
    return ARGON2_DECODING_FAIL;
  }
  context->threads = context->lanes;

  if ((at = expect(at, "$")) == nullptr ||
      (at = read_base64(at, context->salt, &context->saltlen)) == nullptr ||
      (at = expect(at, "$")) == nullptr ||
      (at = read_base64(at, context->out, &context->outlen)) == nullptr) {
    return ARGON2_DECODING_FAIL;
  }

  context->secret = nullptr;
  context->secretlen = 0;
  context->ad = nullptr;
  context->adlen = 0;
  context->allocate_cbk = nullptr;
  context->free_cbk = nullptr;
  context->flags = 0;

  // Values are validated before trailing text is looked at, so a string
  // with both faults reports the value's code.
  int validation = validate_inputs(context);
  if (validation != ARGON2_OK) return validation;
  if (*at != '\0') return ARGON2_DECODING_FAIL;
  return ARGON2_OK;
}
