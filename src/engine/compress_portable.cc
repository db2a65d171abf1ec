// G on 64-bit words: the permutation P (BLAKE2b's round with BlaMka's
// multiplications) over the eight rows, then over the eight columns, of the
// block seen as an 8x8 matrix of 16-byte registers.
#include <cstring>

#include "engine/compress.h"

namespace {

uint64_t rotate_right(uint64_t word, unsigned count) noexcept {
  return (word >> count) | (word << (64 - count));
}

// a + b + 2 * lo32(a) * lo32(b), modulo 2^64.
uint64_t blamka(uint64_t a, uint64_t b) noexcept {
  uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(a)) *
                     static_cast<uint32_t>(b);
  return a + b + 2 * product;
}

void mix(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d) noexcept {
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
void permute(uint64_t v[16]) noexcept {
  mix(v[0], v[4], v[8], v[12]);
  mix(v[1], v[5], v[9], v[13]);
  mix(v[2], v[6], v[10], v[14]);
  mix(v[3], v[7], v[11], v[15]);
  mix(v[0], v[5], v[10], v[15]);
  mix(v[1], v[6], v[11], v[12]);
  mix(v[2], v[7], v[8], v[13]);
  mix(v[3], v[4], v[9], v[14]);
}

// Row r is words 16r .. 16r+15.
void permute_row(uint64_t *q, size_t row) noexcept { permute(q + 16 * row); }

// Column c is the registers c, c+8, ..., c+56: words 2c + 16i and 2c + 16i + 1.
void permute_column(uint64_t *q, size_t column) noexcept {
  uint64_t v[16];
  for (size_t i = 0; i < 8; ++i) {
    v[2 * i] = q[2 * column + 16 * i];
    v[2 * i + 1] = q[2 * column + 16 * i + 1];
  }
  permute(v);
  for (size_t i = 0; i < 8; ++i) {
    q[2 * column + 16 * i] = v[2 * i];
    q[2 * column + 16 * i + 1] = v[2 * i + 1];
  }
}

}  // namespace

void compress_portable(Block *out, const Block *x, const Block *y,
                       bool xor_into, const FirstWordHook *hook) noexcept {
  Block r;
  Block q;
  for (size_t i = 0; i < block_words; ++i)
    r.words[i] = x->words[i] ^ y->words[i];
  q = r;
  for (size_t row = 0; row < 8; ++row) permute_row(q.words, row);
  for (size_t column = 0; column < 8; ++column) permute_column(q.words, column);
  for (size_t i = 0; i < block_words; ++i) {
    uint64_t result = q.words[i] ^ r.words[i];
    out->words[i] = xor_into ? out->words[i] ^ result : result;
  }
  if (hook != nullptr) hook->call(hook->context, out->words[0]);
}
