// SPDX-License-Identifier: BSD-3-Clause
// The compression function G of RFC 9106 (BlaMka rounds over a block), in a
// portable, an AVX2 and an AVX-512 form that compute the same bytes.
#pragma once

#include "engine/block.h"
#include "engine/reference_block.h"

// out = G(x, y), or out ^= G(x, y) when xor_into is set (passes after the
// first in version 0x13). `out` may be the same block as `y`. Returns out's
// new first word. With a rule for the next index (data-dependent
// addressing), G starts loading the block that word picks as soon as it
// knows the word, before the rest of the block is done, inline: a call out
// of G would cost the vector forms their registers.
using CompressFunction = uint64_t (*)(Block *out, const Block *x, const Block *y,
                                      bool xor_into,
                                      const ReferenceRule *next) noexcept;

uint64_t compress_portable(Block *out, const Block *x, const Block *y,
                           bool xor_into, const ReferenceRule *next) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// Built for x86 targets only. Need a CPU with AVX2, or with AVX-512F and an
// OS that saves the ZMM registers; see form_of_g.h for the choice.
uint64_t compress_avx2(Block *out, const Block *x, const Block *y,
                       bool xor_into, const ReferenceRule *next) noexcept;
uint64_t compress_avx512(Block *out, const Block *x, const Block *y,
                         bool xor_into, const ReferenceRule *next) noexcept;
#endif
