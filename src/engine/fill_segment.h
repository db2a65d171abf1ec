// SPDX-License-Identifier: BSD-3-Clause
// Filling the segments of one slice: choosing each new block's reference
// block (RFC 9106 section 3.4) and compressing, one lane at a time or a
// few lanes interleaved on one thread.
#pragma once

#include "engine/block.h"
#include "engine/compress.h"

// The pseudo-random numbers that one address block holds: one per word.
constexpr uint32_t addresses_per_block = block_words;

// What every segment of a computation shares.
struct FillJob {
  Block *memory;
  Geometry geometry;
  CompressFunction compress;
};

// Computes the segment's columns with index `begin` .. `end` - 1 (indices
// within the segment); a segment may be filled in several consecutive
// ranges. Columns 0 and 1 of the first pass are left alone: they come from
// H0.
void fill_segment(const FillJob &job, SegmentPosition position, uint32_t begin,
                  uint32_t end) noexcept;

// The most lanes one thread fills interleaved.
constexpr uint32_t most_interleaved_lanes = 8;

// The same for the segments of lanes position.lane .. position.lane +
// count - 1 (count at most most_interleaved_lanes) of one slice, which
// leave every lane at column `end`. Where the references come from the
// previous blocks, the lanes take turns block by block, so that while one
// lane's next reference block is on its way from memory the thread
// computes the others' blocks.
void fill_segments(const FillJob &job, SegmentPosition position, uint32_t count,
                   uint32_t begin, uint32_t end) noexcept;
