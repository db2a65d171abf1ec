// SPDX-License-Identifier: BSD-3-Clause
// G on 64-bit words: the permutation P (BLAKE2b's round with BlaMka's
// multiplications) over the eight rows, then over the eight columns, of the
// block seen as an 8x8 matrix of 16-byte registers.
//
// Each P loads its sixteen words into locals, mixes them there and stores
// them once: with every helper inlined the words stay in registers (all of
// them on arm64, most on x86-64), and the four independent mixes of each
// half-round interleave. The rows are permuted on their way out of R = X ^ Y
// and the columns on their way into the result, so the block is read and
// written once per step.
#include <cstddef>

#include "engine/compress.h"

#define PORTABLE_INLINE __attribute__((always_inline)) inline

namespace {

PORTABLE_INLINE uint64_t rotate_right(uint64_t word, unsigned count) noexcept {
  return (word >> count) | (word << (64 - count));
}

// a + b + 2 * lo32(a) * lo32(b), modulo 2^64.
PORTABLE_INLINE uint64_t blamka(uint64_t a, uint64_t b) noexcept {
  uint64_t product = (a & 0xffffffffu) * (b & 0xffffffffu);
  return a + b + 2 * product;
}

PORTABLE_INLINE void mix(uint64_t &a, uint64_t &b, uint64_t &c,
                         uint64_t &d) noexcept {
  a = blamka(a, b);
  d = rotate_right(d ^ a, 32);
  c = blamka(c, d);
  b = rotate_right(b ^ c, 24);
  a = blamka(a, b);
  d = rotate_right(d ^ a, 16);
  c = blamka(c, d);
  b = rotate_right(b ^ c, 63);
}

// P on sixteen words: four column mixes, then four diagonal mixes.
PORTABLE_INLINE void permute(uint64_t v[16]) noexcept {
  mix(v[0], v[4], v[8], v[12]);
  mix(v[1], v[5], v[9], v[13]);
  mix(v[2], v[6], v[10], v[14]);
  mix(v[3], v[7], v[11], v[15]);
  mix(v[0], v[5], v[10], v[15]);
  mix(v[1], v[6], v[11], v[12]);
  mix(v[2], v[7], v[8], v[13]);
  mix(v[3], v[4], v[9], v[14]);
}

// Word k of column c: registers c, c+8, ..., c+56, two words each.
constexpr size_t column_word(size_t column, size_t k) noexcept {
  return 2 * column + 16 * (k / 2) + k % 2;
}

}  // namespace

uint64_t compress_portable(Block *out, const Block *x, const Block *y,
                           bool xor_into, const ReferenceRule *next) noexcept {
  Block r;  // X ^ Y, kept for the final XOR
  Block q;  // P applied to its rows, then to its columns
#pragma GCC unroll 8
  for (size_t row = 0; row < 8; ++row) {
    uint64_t v[16];
#pragma GCC unroll 16
    for (size_t k = 0; k < 16; ++k) {
      size_t i = 16 * row + k;
      v[k] = r.words[i] = x->words[i] ^ y->words[i];
    }
    permute(v);
#pragma GCC unroll 16
    for (size_t k = 0; k < 16; ++k) q.words[16 * row + k] = v[k];
  }
  // out may be y, whose words were all read above.
#pragma GCC unroll 8
  for (size_t column = 0; column < 8; ++column) {
    uint64_t v[16];
#pragma GCC unroll 16
    for (size_t k = 0; k < 16; ++k) v[k] = q.words[column_word(column, k)];
    permute(v);
    if (xor_into) {
#pragma GCC unroll 16
      for (size_t k = 0; k < 16; ++k) {
        size_t i = column_word(column, k);
        out->words[i] ^= v[k] ^ r.words[i];
      }
    } else {
#pragma GCC unroll 16
      for (size_t k = 0; k < 16; ++k) {
        size_t i = column_word(column, k);
        out->words[i] = v[k] ^ r.words[i];
      }
    }
    // Word 0 is final after column 0: the next reference loads while the
    // other seven are done.
    if (column == 0 && next != nullptr) prefetch_block(referenced_block(*next, out->words[0]));
  }
  return out->words[0];
}
