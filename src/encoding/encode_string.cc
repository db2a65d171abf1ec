// SPDX-License-Identifier: BSD-3-Clause
// Writer of the encoded hash string. Every piece is measured against the
// room left before any of it is written, so nothing lands past the
// destination; on failure the pieces already written stay NUL-terminated.
#include "encoding/encoding.h"

#include <cstring>

namespace {

// Longest decimal of a 32-bit value (10 digits) and its NUL.
constexpr size_t number_buffer_size = 11;

// Write cursor shared by the append helpers. Once a piece is written, `position` points at its NUL
// and `room` counts the bytes from there to the end of the destination, so both must move by the
// same amount.
struct Output {
  char *position;
  size_t room;
};

bool append_text(Output &output, const char *text) noexcept {
  size_t length = std::strlen(text);
  // Equality is refused too, because the NUL needs a byte: "$m=" fits in a room of 4 but not of 3.
  if (length >= output.room) return false;
  std::memcpy(output.position, text, length + 1);
  output.position += length;
  output.room -= length;
  return true;
}

bool append_number(Output &output, uint32_t value) noexcept {
  char digits[number_buffer_size];
  size_t length = numlen(value);
  digits[length] = '\0';
  // Remainders come lowest digit first, so the buffer is filled backwards: 19 stores '9' at index
  // 1, then '1' at index 0.
  for (size_t i = length; i > 0; --i) {
    digits[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return append_text(output, digits);
}

bool append_base64(Output &output, const uint8_t *bytes,
                   uint32_t count) noexcept {
  // The count returned leaves out the NUL, so the next piece overwrites it, as in append_text.
  size_t written = to_base64(output.position, output.room, bytes, count);
  if (written == SIZE_MAX) return false;
  output.position += written;
  output.room -= written;
  return true;
}

}  // namespace

size_t numlen(uint32_t value) noexcept {
  // Starts at 1 so that 0 counts as one digit; 65536 is divided four times and gives 5.
  size_t length = 1;
  while (value >= 10) {
    value /= 10;
    ++length;
  }
  return length;
}

int encode_string(char *destination, size_t destination_size,
                  const Argon2_Context *context, argon2_type type) noexcept {
  const char *name = argon2_type2string(type, 0);
  int validation = validate_inputs(context);
  // Tested before the validation result, so a nameless type wins over an invalid context.
  if (name == nullptr) return ARGON2_ENCODING_FAIL;
  if (validation != ARGON2_OK) return validation;

  Output output{destination, destination_size};
  // The chain stops at the first piece that does not fit, so no later, shorter piece can land
  // after a gap.
  bool written = append_text(output, "$") && append_text(output, name) &&
                 append_text(output, "$v=") &&
                 append_number(output, context->version) &&
                 append_text(output, "$m=") &&
                 append_number(output, context->m_cost) &&
                 append_text(output, ",t=") &&
                 append_number(output, context->t_cost) &&
                 append_text(output, ",p=") &&
                 append_number(output, context->lanes) &&
                 append_text(output, "$") &&
                 append_base64(output, context->salt, context->saltlen) &&
                 append_text(output, "$") &&
                 append_base64(output, context->out, context->outlen);
  return written ? ARGON2_OK : ARGON2_ENCODING_FAIL;
}
