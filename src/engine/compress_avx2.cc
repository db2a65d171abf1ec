// SPDX-License-Identifier: BSD-3-Clause
// G with AVX2: the block is held as 32 vectors of four words, vector 4r + k
// being words 16r + 4k .. 16r + 4k + 3 (a quarter of row r). A row's P works
// on its four vectors directly; the columns 2k and 2k+1 are gathered from the
// quarters k of the eight rows with 128-bit lane moves, permuted together
// and scattered back. Only this file is compiled for AVX2 (per function), so
// nothing here may run unless the CPU has it.
#include <immintrin.h>

#include <cstddef>

#include "engine/compress.h"

#define AVX2_FUNCTION __attribute__((target("avx2")))
// The helpers must be inlined: called, they pass the vectors through memory.
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

AVX2_INLINE __m256i blamka(__m256i a, __m256i b) noexcept {
  __m256i product = _mm256_mul_epu32(a, b);
  return _mm256_add_epi64(_mm256_add_epi64(a, b),
                          _mm256_add_epi64(product, product));
}

AVX2_INLINE __m256i rotate_right_32(__m256i w) noexcept {
  return _mm256_shuffle_epi32(w, _MM_SHUFFLE(2, 3, 0, 1));
}

// Byte k of each word takes byte (k + 3) mod 8.
AVX2_INLINE __m256i rotate_right_24(__m256i w) noexcept {
  const __m256i order = _mm256_setr_epi8(
      3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
      3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(w, order);
}

// Byte k of each word takes byte (k + 2) mod 8.
AVX2_INLINE __m256i rotate_right_16(__m256i w) noexcept {
  const __m256i order = _mm256_setr_epi8(
      2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
      2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(w, order);
}

AVX2_INLINE __m256i rotate_right_63(__m256i w) noexcept {
  return _mm256_xor_si256(_mm256_srli_epi64(w, 63), _mm256_add_epi64(w, w));
}

// Several independent sets of four words go through each step together:
// one set alone is a long chain of dependent instructions, and interleaving
// the sets keeps the vector units busy while each waits for the last one.
template <size_t sets>
struct Quarters {
  __m256i a[sets], b[sets], c[sets], d[sets];
};

// Four mixes side by side in every set: lane i mixes (a[i], b[i], c[i], d[i]).
template <size_t sets>
AVX2_INLINE void mix(Quarters<sets> &v) noexcept {
  for (size_t s = 0; s < sets; ++s) v.a[s] = blamka(v.a[s], v.b[s]);
  for (size_t s = 0; s < sets; ++s) v.d[s] = rotate_right_32(_mm256_xor_si256(v.d[s], v.a[s]));
  for (size_t s = 0; s < sets; ++s) v.c[s] = blamka(v.c[s], v.d[s]);
  for (size_t s = 0; s < sets; ++s) v.b[s] = rotate_right_24(_mm256_xor_si256(v.b[s], v.c[s]));
  for (size_t s = 0; s < sets; ++s) v.a[s] = blamka(v.a[s], v.b[s]);
  for (size_t s = 0; s < sets; ++s) v.d[s] = rotate_right_16(_mm256_xor_si256(v.d[s], v.a[s]));
  for (size_t s = 0; s < sets; ++s) v.c[s] = blamka(v.c[s], v.d[s]);
  for (size_t s = 0; s < sets; ++s) v.b[s] = rotate_right_63(_mm256_xor_si256(v.b[s], v.c[s]));
}

// P on sixteen words v0..v15 held as a = v0..3, b = v4..7, c = v8..11,
// d = v12..15: the column mixes, then the diagonal mixes after rotating b, c
// and d by one, two and three words.
template <size_t sets>
AVX2_INLINE void permute(Quarters<sets> &v) noexcept {
  mix(v);
  for (size_t s = 0; s < sets; ++s) {
    v.b[s] = _mm256_permute4x64_epi64(v.b[s], _MM_SHUFFLE(0, 3, 2, 1));
    v.c[s] = _mm256_permute4x64_epi64(v.c[s], _MM_SHUFFLE(1, 0, 3, 2));
    v.d[s] = _mm256_permute4x64_epi64(v.d[s], _MM_SHUFFLE(2, 1, 0, 3));
  }
  mix(v);
  for (size_t s = 0; s < sets; ++s) {
    v.b[s] = _mm256_permute4x64_epi64(v.b[s], _MM_SHUFFLE(2, 1, 0, 3));
    v.c[s] = _mm256_permute4x64_epi64(v.c[s], _MM_SHUFFLE(1, 0, 3, 2));
    v.d[s] = _mm256_permute4x64_epi64(v.d[s], _MM_SHUFFLE(0, 3, 2, 1));
  }
}

// Rows `first` and `first + 1`: each is the four vectors q[4r] .. q[4r + 3].
AVX2_INLINE void permute_row_pair(__m256i *q, int first) noexcept {
  Quarters<2> v;
  for (int s = 0; s < 2; ++s) {
    __m256i *row = q + 4 * (first + s);
    v.a[s] = row[0];
    v.b[s] = row[1];
    v.c[s] = row[2];
    v.d[s] = row[3];
  }
  permute(v);
  for (int s = 0; s < 2; ++s) {
    __m256i *row = q + 4 * (first + s);
    row[0] = v.a[s];
    row[1] = v.b[s];
    row[2] = v.c[s];
    row[3] = v.d[s];
  }
}

// Columns 2k and 2k+1: their registers are the low and the high halves of
// the vectors q[4r + k]. Two rows' halves make one vector of a column's P:
// set 0 is column 2k, set 1 column 2k+1.
AVX2_INLINE void permute_column_pair(__m256i *q, int k) noexcept {
  Quarters<2> v;
  __m256i *parts[4] = {v.a, v.b, v.c, v.d};
  for (int i = 0; i < 4; ++i) {
    __m256i even_row = q[4 * (2 * i) + k];
    __m256i odd_row = q[4 * (2 * i + 1) + k];
    parts[i][0] = _mm256_permute2x128_si256(even_row, odd_row, 0x20);
    parts[i][1] = _mm256_permute2x128_si256(even_row, odd_row, 0x31);
  }
  permute(v);
  for (int i = 0; i < 4; ++i) {
    q[4 * (2 * i) + k] = _mm256_permute2x128_si256(parts[i][0], parts[i][1], 0x20);
    q[4 * (2 * i + 1) + k] = _mm256_permute2x128_si256(parts[i][0], parts[i][1], 0x31);
  }
}

}  // namespace

AVX2_FUNCTION uint64_t compress_avx2(Block *out, const Block *x, const Block *y,
                                     bool xor_into,
                                     const ReferenceRule *next) noexcept {
  constexpr int vectors = 32;
  __m256i r[vectors];
  __m256i q[vectors];
  const auto *xv = reinterpret_cast<const __m256i *>(x->words);
  const auto *yv = reinterpret_cast<const __m256i *>(y->words);
  for (int i = 0; i < vectors; ++i) {
    r[i] = _mm256_xor_si256(_mm256_load_si256(xv + i), _mm256_load_si256(yv + i));
    q[i] = r[i];
  }
  for (int row = 0; row < 8; row += 2) permute_row_pair(q, row);
  // Word 0 is final once columns 0 and 1 are: the next reference starts
  // loading now, while three column pairs of work remain to cover the load.
  permute_column_pair(q, 0);
  uint64_t first = static_cast<uint64_t>(_mm256_extract_epi64(_mm256_xor_si256(q[0], r[0]), 0));
  if (xor_into) first ^= out->words[0];
  if (next != nullptr) prefetch_block(referenced_block(*next, first));
  for (int k = 1; k < 4; ++k) permute_column_pair(q, k);

  auto *ov = reinterpret_cast<__m256i *>(out->words);
  for (int i = 0; i < vectors; ++i) {
    __m256i result = _mm256_xor_si256(q[i], r[i]);
    if (xor_into) result = _mm256_xor_si256(result, _mm256_load_si256(ov + i));
    _mm256_store_si256(ov + i, result);
  }
  return first;
}
