// The compression function G of RFC 9106 (BlaMka rounds over a block), in a
// portable, an AVX2 and an AVX-512 form that compute the same bytes.
#pragma once

#include "engine/block.h"

// Told the first word of the new block as soon as G knows it, before the
// rest of the block is done: the next block's reference follows from it, so
// the caller can start loading that block from memory meanwhile.
struct FirstWordHook {
  void (*call)(const void *context, uint64_t first_word) noexcept;
  const void *context;
};

// out = G(x, y), or out ^= G(x, y) when xor_into is set (passes after the
// first in version 0x13). `out` may be the same block as `y`. A non-null
// hook is called once, with out's new first word.
using CompressFunction = void (*)(Block *out, const Block *x, const Block *y,
                                  bool xor_into,
                                  const FirstWordHook *hook) noexcept;

void compress_portable(Block *out, const Block *x, const Block *y,
                       bool xor_into, const FirstWordHook *hook) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// Built for x86 targets only. Need a CPU with AVX2, or with AVX-512F and an
// OS that saves the ZMM registers; see form_of_g.h for the choice.
void compress_avx2(Block *out, const Block *x, const Block *y, bool xor_into,
                   const FirstWordHook *hook) noexcept;
void compress_avx512(Block *out, const Block *x, const Block *y, bool xor_into,
                     const FirstWordHook *hook) noexcept;
#endif
