// SPDX-License-Identifier: BSD-3-Clause
// Which earlier block a new block is computed from, as plain numbers fixed
// per segment index, so that the forms of G can find the next index's
// block themselves, inline, the moment they know the new first word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block.h"

// The candidates for one segment index: the blocks finished so far that
// are not being overwritten in this slice. In another lane, the current
// segment's blocks are not finished, and at the segment's first index that
// lane's last finished block is left out too.
struct ReferenceRule {
  const Block *memory;
  uint32_t lanes;
  uint32_t lane_length;
  uint32_t lane;             // the lane being filled
  bool own_lane_only;        // first slice of the first pass
  uint32_t own_lane_area;    // candidates in the lane being filled
  uint32_t other_lane_area;  // candidates in any other lane
  uint32_t start;            // column where the candidates begin
};

// The block picked by the pseudo-random number: its high half (J2) picks
// the lane, its low half (J1) the column, counted back from the newest
// candidate with the quadratic bias towards the newest.
inline const Block *referenced_block(const ReferenceRule &rule,
                                     uint64_t random) noexcept {
  // One lane (the default) needs no division on the way to the load.
  const uint32_t lane = rule.own_lane_only || rule.lanes == 1
                            ? rule.lane
                            : static_cast<uint32_t>(random >> 32) % rule.lanes;
  const uint32_t area = lane == rule.lane ? rule.own_lane_area : rule.other_lane_area;
  const uint64_t j1 = static_cast<uint32_t>(random);
  const uint64_t x = (j1 * j1) >> 32;
  const uint64_t y = (area * x) >> 32;
  // start + relative is below twice the lane length.
  uint64_t column = rule.start + static_cast<uint64_t>(area - 1 - static_cast<uint32_t>(y));
  if (column >= rule.lane_length) column -= rule.lane_length;
  return rule.memory + static_cast<size_t>(lane) * rule.lane_length + column;
}

// Asks the CPU to start loading a block that is needed soon.
inline void prefetch_block(const Block *block) noexcept {
  const auto *bytes = reinterpret_cast<const char *>(block);
  for (size_t offset = 0; offset < block_bytes; offset += 64)
    __builtin_prefetch(bytes + offset);
}

// The same for a block about to be overwritten (and, in later passes, read
// first).
inline void prefetch_block_for_writing(const Block *block) noexcept {
  const auto *bytes = reinterpret_cast<const char *>(block);
  for (size_t offset = 0; offset < block_bytes; offset += 64)
    __builtin_prefetch(bytes + offset, 1);
}
