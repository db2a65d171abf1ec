// SPDX-License-Identifier: BSD-3-Clause
// Filling one segment of one lane: choosing each new block's reference
// block (RFC 9106 section 3.4) and compressing.
#pragma once

#include "engine/block.h"
#include "engine/compress.h"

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
