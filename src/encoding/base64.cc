// SPDX-License-Identifier: BSD-3-Clause
// Base64 without padding, in time independent of the data: characters and
// 6-bit values are mapped by mask arithmetic, with no table and no branch
// on the value.
#include "encoding/encoding.h"

#include <cstdint>

namespace {

// All ones when value >= bound, else 0 (both small non-negative ints).
int mask_at_least(int value, int bound) noexcept {
  return ~((value - bound) >> 31);
}

// All ones when low <= c <= high, else 0.
int mask_in_range(int c, int low, int high) noexcept {
  return ~(((c - low) | (high - c)) >> 31);
}

char character_of(unsigned sextet) noexcept {
  int value = static_cast<int>(sextet & 0x3f);
  int c = value + 'A';
  c += mask_at_least(value, 26) & ('a' - 'A' - 26);
  c += mask_at_least(value, 52) & ('0' - 'a' - 26);
  c += mask_at_least(value, 62) & ('+' - '0' - 10);
  c += mask_at_least(value, 63) & ('/' - '+' - 1);
  return static_cast<char>(c);
}

// The 6-bit value of an alphabet character, or -1 for any other byte.
int value_of(char character) noexcept {
  int c = static_cast<unsigned char>(character);
  int upper = mask_in_range(c, 'A', 'Z');
  int lower = mask_in_range(c, 'a', 'z');
  int digit = mask_in_range(c, '0', '9');
  int plus = mask_in_range(c, '+', '+');
  int slash = mask_in_range(c, '/', '/');
  int value = (upper & (c - 'A')) | (lower & (c - 'a' + 26)) |
              (digit & (c - '0' + 52)) | (plus & 62) | (slash & 63);
  int valid = upper | lower | digit | plus | slash;
  return value | ~valid;
}

}  // namespace

size_t b64len(uint32_t count) noexcept {
  size_t groups = count / 3;
  size_t tail = count % 3;
  return 4 * groups + (tail == 0 ? 0 : tail + 1);
}

size_t to_base64(char *destination, size_t room, const uint8_t *bytes,
                 size_t count) noexcept {
  // Argon2 contexts carry 32-bit lengths; anything longer cannot fit anyway.
  if (count > UINT32_MAX) return SIZE_MAX;
  size_t length = b64len(static_cast<uint32_t>(count));
  if (length >= room) return SIZE_MAX;
  uint32_t accumulator = 0;
  unsigned pending = 0;
  char *out = destination;
  for (size_t i = 0; i < count; ++i) {
    accumulator = (accumulator << 8) | bytes[i];
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      *out++ = character_of(accumulator >> pending);
    }
  }
  if (pending > 0) *out++ = character_of(accumulator << (6 - pending));
  *out = '\0';
  return length;
}

const char *from_base64(uint8_t *buffer, size_t *count,
                        const char *text) noexcept {
  size_t capacity = *count;
  size_t stored = 0;
  uint32_t accumulator = 0;
  unsigned pending = 0;
  for (;; ++text) {
    int value = value_of(*text);
    if (value < 0) break;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      if (stored == capacity) return nullptr;
      buffer[stored++] = static_cast<uint8_t>(accumulator >> pending);
    }
  }
  // A lone trailing character (6 bits) or non-zero leftover bits mean the
  // text is not the minimal encoding of any byte string.
  if (pending >= 6) return nullptr;
  if ((accumulator & ((1u << pending) - 1)) != 0) return nullptr;
  *count = stored;
  return text;
}
