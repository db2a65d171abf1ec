// SPDX-License-Identifier: BSD-3-Clause
// Salt source: the operating system's cryptographic random generator.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `length` bytes with random bytes: 0 when filled, -1 when the length
// is below 8 (the buffer is not touched) or the random source fails.
int generate_salt(uint8_t *buffer, size_t length) noexcept;
