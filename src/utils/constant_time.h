// Comparison of secret bytes in time independent of their contents.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the first `count` bytes of a and b are equal. Every byte is
// visited whatever the data, so the time says nothing about where a
// mismatch lies.
inline bool equal_in_constant_time(const uint8_t *a, const uint8_t *b,
                                   size_t count) noexcept {
  // volatile keeps the compiler from ending the loop at the first
  // difference it could prove.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < count; ++i)
    difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}
