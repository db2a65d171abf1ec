// SPDX-License-Identifier: BSD-3-Clause
// Comparison of secret bytes in time independent of their contents.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

// True when the first `count` bytes of a and b are equal. Every byte is
// visited whatever the data, so the time says nothing about where a
// mismatch lies.
inline bool equal_in_constant_time(const uint8_t *a, const uint8_t *b,
                                   size_t count) noexcept {
  return sodium_memcmp(a, b, count) == 0;
}
