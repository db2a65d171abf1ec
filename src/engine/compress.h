// The compression function G of RFC 9106 (BlaMka rounds over a block), in a
// portable and an AVX2 form that compute the same bytes.
#pragma once

#include "engine/block.h"

// out = G(x, y), or out ^= G(x, y) when xor_into is set (passes after the
// first in version 0x13). `out` may be the same block as `y`.
using CompressFunction = void (*)(Block *out, const Block *x, const Block *y,
                                  bool xor_into) noexcept;

void compress_portable(Block *out, const Block *x, const Block *y,
                       bool xor_into) noexcept;

// Needs a CPU with AVX2; see fill_variant.h for the choice.
void compress_avx2(Block *out, const Block *x, const Block *y,
                   bool xor_into) noexcept;
