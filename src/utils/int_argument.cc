// SPDX-License-Identifier: BSD-3-Clause
// Conversion of init-time argument values to the server's integer reading.
#include "utils/int_argument.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr uint64_t uint64_max = std::numeric_limits<uint64_t>::max();
// Magnitude of int64_min.
constexpr uint64_t int64_min_magnitude = uint64_t{1} << 63;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

struct Cursor {
  const char *text;
  unsigned long length;
  unsigned long at;

  bool more() const noexcept { return at < length; }
  char peek() const noexcept { return text[at]; }
};

// Reads an optional sign; true for '-'.
bool read_sign(Cursor &cursor) noexcept {
  if (!cursor.more()) return false;
  char c = cursor.peek();
  if (c != '-' && c != '+') return false;
  ++cursor.at;
  return c == '-';
}

// Reads a run of digits, saturating at 2^64 - 1.
uint64_t read_magnitude(Cursor &cursor) noexcept {
  uint64_t magnitude = 0;
  for (; cursor.more() && is_digit(cursor.peek()); ++cursor.at) {
    auto digit = static_cast<uint64_t>(cursor.peek() - '0');
    if (magnitude > (uint64_max - digit) / 10) {
      magnitude = uint64_max;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  return magnitude;
}

int64_t negate_saturated(uint64_t magnitude) noexcept {
  if (magnitude >= int64_min_magnitude) return int64_min;
  return -static_cast<int64_t>(magnitude);
}

// The server reads text as a signed number unless it only fits unsigned,
// in which case the unsigned value is taken bit for bit ('18446744073709551615'
// and anything larger give -1).
int64_t read_text(Cursor cursor) noexcept {
  while (cursor.more() && is_space(cursor.peek())) ++cursor.at;
  bool negative = read_sign(cursor);
  uint64_t magnitude = read_magnitude(cursor);
  if (negative) return negate_saturated(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Decimals are rounded half away from zero and saturate at the int64 range.
int64_t read_decimal(Cursor cursor) noexcept {
  bool negative = read_sign(cursor);
  uint64_t magnitude = read_magnitude(cursor);
  if (cursor.more() && cursor.peek() == '.') {
    ++cursor.at;
    if (cursor.more() && is_digit(cursor.peek()) && cursor.peek() >= '5' &&
        magnitude != uint64_max) {
      ++magnitude;
    }
  }
  if (negative) return negate_saturated(magnitude);
  if (magnitude > static_cast<uint64_t>(int64_max)) return int64_max;
  return static_cast<int64_t>(magnitude);
}

// Doubles are rounded half to even and saturate at the int64 range.
int64_t read_real(double value) noexcept {
  if (std::isnan(value)) return 0;
  double rounded = std::nearbyint(value);
  if (rounded <= static_cast<double>(int64_min)) return int64_min;
  if (rounded >= static_cast<double>(int64_max)) return int64_max;
  return static_cast<int64_t>(rounded);
}

}  // namespace

int64_t read_integer_argument(Item_result type, const char *value,
                              unsigned long length) noexcept {
  switch (type) {
    case INT_RESULT: {
      int64_t integer;
      std::memcpy(&integer, value, sizeof integer);
      return integer;
    }
    case REAL_RESULT: {
      double real;
      std::memcpy(&real, value, sizeof real);
      return read_real(real);
    }
    case DECIMAL_RESULT:
      return read_decimal(Cursor{value, length, 0});
    default:
      return read_text(Cursor{value, length, 0});
  }
}
