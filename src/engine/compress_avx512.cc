// SPDX-License-Identifier: BSD-3-Clause
// G with AVX-512F. A 512-bit vector holds one quarter of two rows: words
// 4k .. 4k+3 of row 2s in its low half and of row 2s+1 in its high half. The
// block is then a 4x4 matrix of vectors m[s][k] (s the pair of rows, k the
// quarter), and since every step of a mix works on the words at one place
// in four vectors, m[s][0..3] are the a, b, c, d of rows 2s and 2s+1 side by
// side, and m[0..3][k] those of columns 2k and 2k+1: the column pass reads
// the same registers the other way round, and only its diagonal word moves
// differ. Rotations are the native 64-bit ones. Only this file is compiled
// for AVX-512F (per function), so nothing here may run unless the CPU has
// it and the OS saves its registers.
#if defined(__x86_64__) || defined(__i386__)

// GCC 12's AVX-512 header starts the unmasked forms of some intrinsics from
// a deliberately undefined vector (`__Y = __Y`), which its own
// -Wuninitialized then reports wherever they are inlined (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstddef>

#include "engine/compress.h"

#define AVX512_FUNCTION __attribute__((target("avx512f")))
// The helpers must be inlined and their loops unrolled: otherwise the
// vectors pass through memory.
#define AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline
#define UNROLLED _Pragma("GCC unroll 16")

namespace {

AVX512_INLINE __m512i blamka(__m512i a, __m512i b) noexcept {
  __m512i product = _mm512_mul_epu32(a, b);
  return _mm512_add_epi64(_mm512_add_epi64(a, b),
                          _mm512_add_epi64(product, product));
}

// Several independent vectors of each part go through each step together,
// so that the vector units have work while each waits for its last result.
template <size_t sets>
struct Quarters {
  __m512i a[sets], b[sets], c[sets], d[sets];
};

// Half of a mix: a, d, c, b in turn, d and b rotated by the two amounts.
template <int d_rotation, int b_rotation, size_t sets>
AVX512_INLINE void half_mix(Quarters<sets> &v) noexcept {
  UNROLLED
  for (size_t s = 0; s < sets; ++s) v.a[s] = blamka(v.a[s], v.b[s]);
  UNROLLED
  for (size_t s = 0; s < sets; ++s)
    v.d[s] = _mm512_ror_epi64(_mm512_xor_si512(v.d[s], v.a[s]), d_rotation);
  UNROLLED
  for (size_t s = 0; s < sets; ++s) v.c[s] = blamka(v.c[s], v.d[s]);
  UNROLLED
  for (size_t s = 0; s < sets; ++s)
    v.b[s] = _mm512_ror_epi64(_mm512_xor_si512(v.b[s], v.c[s]), b_rotation);
}

template <size_t sets>
AVX512_INLINE void mix(Quarters<sets> &v) noexcept {
  half_mix<32, 24>(v);
  half_mix<16, 63>(v);
}

// The diagonal step moves each group of four words (one P's a, b, c or d)
// by one, two or three places: word i of the group takes word i + n mod 4.
// In the row pass a group is a 256-bit half, in order.
struct RowMoves {
  AVX512_INLINE static __m512i by_one(__m512i w) noexcept {
    return _mm512_permutex_epi64(w, _MM_SHUFFLE(0, 3, 2, 1));
  }
  AVX512_INLINE static __m512i by_two(__m512i w) noexcept {
    return _mm512_permutex_epi64(w, _MM_SHUFFLE(1, 0, 3, 2));
  }
  AVX512_INLINE static __m512i by_three(__m512i w) noexcept {
    return _mm512_permutex_epi64(w, _MM_SHUFFLE(2, 1, 0, 3));
  }
};

// In the column pass column 2k's group is at places 0, 1, 4, 5 (two words
// of each of two rows) and column 2k+1's at 2, 3, 6, 7.
struct ColumnMoves {
  AVX512_INLINE static __m512i by_one(__m512i w) noexcept {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(1, 4, 3, 6, 5, 0, 7, 2), w);
  }
  AVX512_INLINE static __m512i by_two(__m512i w) noexcept {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(4, 5, 6, 7, 0, 1, 2, 3), w);
  }
  AVX512_INLINE static __m512i by_three(__m512i w) noexcept {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(5, 0, 7, 2, 1, 4, 3, 6), w);
  }
};

// P on every set: the column mixes, then the diagonal mixes between b, c
// and d moved by one, two and three words, then the words moved back.
template <typename Moves, size_t sets>
AVX512_INLINE void permute(Quarters<sets> &v) noexcept {
  mix(v);
  UNROLLED
  for (size_t s = 0; s < sets; ++s) {
    v.b[s] = Moves::by_one(v.b[s]);
    v.c[s] = Moves::by_two(v.c[s]);
    v.d[s] = Moves::by_three(v.d[s]);
  }
  mix(v);
  UNROLLED
  for (size_t s = 0; s < sets; ++s) {
    v.b[s] = Moves::by_three(v.b[s]);
    v.c[s] = Moves::by_two(v.c[s]);
    v.d[s] = Moves::by_one(v.d[s]);
  }
}

using Matrix = __m512i[4][4];

// All eight rows: the four pairs m[s][*] together.
AVX512_INLINE void permute_rows(Matrix &m) noexcept {
  Quarters<4> v;
  UNROLLED
  for (size_t s = 0; s < 4; ++s) {
    v.a[s] = m[s][0];
    v.b[s] = m[s][1];
    v.c[s] = m[s][2];
    v.d[s] = m[s][3];
  }
  permute<RowMoves>(v);
  UNROLLED
  for (size_t s = 0; s < 4; ++s) {
    m[s][0] = v.a[s];
    m[s][1] = v.b[s];
    m[s][2] = v.c[s];
    m[s][3] = v.d[s];
  }
}

// Columns 2k .. 2k + 2 * count - 1 for k = first .. first + count - 1: the
// vectors m[*][k].
template <size_t first, size_t count>
AVX512_INLINE void permute_columns(Matrix &m) noexcept {
  Quarters<count> v;
  UNROLLED
  for (size_t s = 0; s < count; ++s) {
    v.a[s] = m[0][first + s];
    v.b[s] = m[1][first + s];
    v.c[s] = m[2][first + s];
    v.d[s] = m[3][first + s];
  }
  permute<ColumnMoves>(v);
  UNROLLED
  for (size_t s = 0; s < count; ++s) {
    m[0][first + s] = v.a[s];
    m[1][first + s] = v.b[s];
    m[2][first + s] = v.c[s];
    m[3][first + s] = v.d[s];
  }
}

AVX512_INLINE uint64_t low_word(__m128i w) noexcept {
  uint64_t word;
  _mm_storel_epi64(reinterpret_cast<__m128i *>(&word), w);
  return word;
}

}  // namespace

AVX512_FUNCTION uint64_t compress_avx512(Block *out, const Block *x,
                                         const Block *y, bool xor_into,
                                         const ReferenceRule *next) noexcept {
  // In memory, rows 2s and 2s+1 are the vectors 4s .. 4s+3, two per row.
  const auto *xv = reinterpret_cast<const __m512i *>(x->words);
  const auto *yv = reinterpret_cast<const __m512i *>(y->words);
  Matrix q;
  UNROLLED
  for (size_t s = 0; s < 4; ++s) {
    __m512i row[4];
    UNROLLED
    for (size_t i = 0; i < 4; ++i)
      row[i] = _mm512_xor_si512(_mm512_load_si512(xv + 4 * s + i),
                                _mm512_load_si512(yv + 4 * s + i));
    q[s][0] = _mm512_shuffle_i64x2(row[0], row[2], _MM_SHUFFLE(1, 0, 1, 0));
    q[s][1] = _mm512_shuffle_i64x2(row[0], row[2], _MM_SHUFFLE(3, 2, 3, 2));
    q[s][2] = _mm512_shuffle_i64x2(row[1], row[3], _MM_SHUFFLE(1, 0, 1, 0));
    q[s][3] = _mm512_shuffle_i64x2(row[1], row[3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  permute_rows(q);
  // Word 0 is final once columns 0 and 1 are: the next reference starts
  // loading after that pair alone, while the other six columns remain to
  // cover the load.
  permute_columns<0, 1>(q);
  uint64_t first = low_word(_mm512_castsi512_si128(q[0][0])) ^ x->words[0] ^ y->words[0];
  if (xor_into) first ^= out->words[0];
  if (next != nullptr) prefetch_block(referenced_block(*next, first));
  permute_columns<1, 3>(q);

  // Back to the memory order for the XOR with X xor Y (and the old block).
  // `out` may be `y`: each vector of y is read before its own store.
  auto *ov = reinterpret_cast<__m512i *>(out->words);
  UNROLLED
  for (size_t s = 0; s < 4; ++s) {
    __m512i row[4] = {
        _mm512_shuffle_i64x2(q[s][0], q[s][1], _MM_SHUFFLE(1, 0, 1, 0)),
        _mm512_shuffle_i64x2(q[s][2], q[s][3], _MM_SHUFFLE(1, 0, 1, 0)),
        _mm512_shuffle_i64x2(q[s][0], q[s][1], _MM_SHUFFLE(3, 2, 3, 2)),
        _mm512_shuffle_i64x2(q[s][2], q[s][3], _MM_SHUFFLE(3, 2, 3, 2)),
    };
    UNROLLED
    for (size_t i = 0; i < 4; ++i) {
      const size_t v = 4 * s + i;
      __m512i result = _mm512_xor_si512(
          row[i], _mm512_xor_si512(_mm512_load_si512(xv + v), _mm512_load_si512(yv + v)));
      if (xor_into) result = _mm512_xor_si512(result, _mm512_load_si512(ov + v));
      _mm512_store_si512(ov + v, result);
    }
  }
  return first;
}

#endif
