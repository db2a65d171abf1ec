// SPDX-License-Identifier: BSD-3-Clause
// The 1 KiB block Argon2 works on, and the shape of one computation's
// block memory (lanes, columns, segments).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "blocks are read and written as little-endian words");

constexpr size_t block_bytes = 1024;
constexpr size_t block_words = block_bytes / sizeof(uint64_t);
// Segments per lane and pass: the points where lanes synchronise.
constexpr uint32_t slices_per_pass = 4;

// The little-endian 32-bit form in which Argon2 hashes every length and
// number.
inline void store_le32(uint8_t out[4], uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct alignas(64) Block {
  uint64_t words[block_words];
};

// Layout of the block memory: lane l's column c is block l * lane_length + c.
struct Geometry {
  uint32_t lanes;
  uint32_t lane_length;     // columns per lane
  uint32_t segment_length;  // columns per slice
  uint32_t passes;
  uint32_t block_count;     // lanes * lane_length
  uint32_t version;
};

// Where a segment sits in the computation.
struct SegmentPosition {
  uint32_t pass;
  uint32_t lane;
  uint32_t slice;
};
