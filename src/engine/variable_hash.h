// SPDX-License-Identifier: BSD-3-Clause
// H', the variable-length hash of RFC 9106 (section 3.3), on libsodium's
// BLAKE2b.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes H'^outlen(input) to `out`. False only when libsodium refuses a
// length, which the lengths used here never are.
bool variable_hash(uint8_t *out, uint32_t outlen, const uint8_t *input,
                   size_t input_length) noexcept;
