// G with AVX2: the block is held as 32 vectors of four words, vector 4r + k
// being words 16r + 4k .. 16r + 4k + 3 (a quarter of row r). A row's P works
// on its four vectors directly; the columns 2k and 2k+1 are gathered from the
// quarters k of the eight rows with 128-bit lane moves, permuted together
// and scattered back. Only this file is compiled for AVX2 (per function), so
// nothing here may run unless the CPU has it.
#include <immintrin.h>

#include "engine/compress.h"

#define AVX2_FUNCTION __attribute__((target("avx2")))

namespace {

AVX2_FUNCTION inline __m256i blamka(__m256i a, __m256i b) noexcept {
  __m256i product = _mm256_mul_epu32(a, b);
  return _mm256_add_epi64(_mm256_add_epi64(a, b),
                          _mm256_add_epi64(product, product));
}

AVX2_FUNCTION inline __m256i rotate_right_32(__m256i w) noexcept {
  return _mm256_shuffle_epi32(w, _MM_SHUFFLE(2, 3, 0, 1));
}

// Byte k of each word takes byte (k + 3) mod 8.
AVX2_FUNCTION inline __m256i rotate_right_24(__m256i w) noexcept {
  const __m256i order = _mm256_setr_epi8(
      3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
      3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(w, order);
}

// Byte k of each word takes byte (k + 2) mod 8.
AVX2_FUNCTION inline __m256i rotate_right_16(__m256i w) noexcept {
  const __m256i order = _mm256_setr_epi8(
      2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
      2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(w, order);
}

AVX2_FUNCTION inline __m256i rotate_right_63(__m256i w) noexcept {
  return _mm256_xor_si256(_mm256_srli_epi64(w, 63), _mm256_add_epi64(w, w));
}

// Four mixes side by side: lane i mixes (a[i], b[i], c[i], d[i]).
AVX2_FUNCTION inline void mix(__m256i &a, __m256i &b, __m256i &c,
                              __m256i &d) noexcept {
  a = blamka(a, b);
  d = rotate_right_32(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotate_right_24(_mm256_xor_si256(b, c));
  a = blamka(a, b);
  d = rotate_right_16(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotate_right_63(_mm256_xor_si256(b, c));
}

// P on sixteen words v0..v15 held as a = v0..3, b = v4..7, c = v8..11,
// d = v12..15: the column mixes, then the diagonal mixes after rotating b, c
// and d by one, two and three words.
AVX2_FUNCTION inline void permute(__m256i &a, __m256i &b, __m256i &c,
                                  __m256i &d) noexcept {
  mix(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  mix(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Columns 2k and 2k+1: their registers are the low and the high halves of
// the vectors q[4r + k]. Two rows' halves make one vector of a column's P.
AVX2_FUNCTION inline void permute_column_pair(__m256i *q, int k) noexcept {
  __m256i even[8];
  __m256i odd[8];
  for (int i = 0; i < 8; i += 2) {
    __m256i upper = q[4 * i + k];
    __m256i lower = q[4 * (i + 1) + k];
    even[i / 2] = _mm256_permute2x128_si256(upper, lower, 0x20);
    odd[i / 2] = _mm256_permute2x128_si256(upper, lower, 0x31);
  }
  permute(even[0], even[1], even[2], even[3]);
  permute(odd[0], odd[1], odd[2], odd[3]);
  for (int i = 0; i < 8; i += 2) {
    q[4 * i + k] = _mm256_permute2x128_si256(even[i / 2], odd[i / 2], 0x20);
    q[4 * (i + 1) + k] =
        _mm256_permute2x128_si256(even[i / 2], odd[i / 2], 0x31);
  }
}

}  // namespace

AVX2_FUNCTION void compress_avx2(Block *out, const Block *x, const Block *y,
                                 bool xor_into) noexcept {
  constexpr int vectors = 32;
  __m256i r[vectors];
  __m256i q[vectors];
  const auto *xv = reinterpret_cast<const __m256i *>(x->words);
  const auto *yv = reinterpret_cast<const __m256i *>(y->words);
  for (int i = 0; i < vectors; ++i) {
    r[i] = _mm256_xor_si256(_mm256_load_si256(xv + i), _mm256_load_si256(yv + i));
    q[i] = r[i];
  }
  for (int row = 0; row < 8; ++row)
    permute(q[4 * row], q[4 * row + 1], q[4 * row + 2], q[4 * row + 3]);
  for (int k = 0; k < 4; ++k) permute_column_pair(q, k);

  auto *ov = reinterpret_cast<__m256i *>(out->words);
  for (int i = 0; i < vectors; ++i) {
    __m256i result = _mm256_xor_si256(q[i], r[i]);
    if (xor_into) result = _mm256_xor_si256(result, _mm256_load_si256(ov + i));
    _mm256_store_si256(ov + i, result);
  }
}
