// SPDX-License-Identifier: BSD-3-Clause
// In the first pass every lane is written from its first column on, slice
// after slice, so what a stopped computation wrote is a prefix of each
// lane; from the second pass on, everything has been written.
#include "engine/fill_progress.h"

#include <sodium.h>

#include <algorithm>
#include <iterator>

namespace {

void wipe_columns(Block *memory, const Geometry &geometry, uint32_t lane,
                  uint32_t columns) noexcept {
  if (columns == 0) return;
  sodium_memzero(&memory[static_cast<size_t>(lane) * geometry.lane_length],
                 static_cast<size_t>(columns) * block_bytes);
}

bool by_lane(const PartialLane &a, const PartialLane &b) noexcept {
  return a.lane < b.lane;
}

// The first pass stopped in `progress.slice`: each lane's prefix is the
// earlier slices, plus the stopped slice's segment or the part of it that
// a thread wrote, and never less than H0's two blocks. The runs of lanes
// left part-way are taken in lane order.
void wipe_first_pass(Block *memory, const Geometry &geometry,
                     FillProgress progress) noexcept {
  // Seats that left no lane (no_lane) sort last.
  std::sort(std::begin(progress.partial), std::end(progress.partial), by_lane);
  const uint32_t earlier = progress.slice * geometry.segment_length;
  uint32_t next_partial = 0;
  for (uint32_t lane = 0; lane < geometry.lanes; ++lane) {
    uint32_t columns = earlier;
    const PartialLane *run =
        next_partial < most_filling_threads ? &progress.partial[next_partial] : nullptr;
    if (run != nullptr && lane >= run->lane && lane - run->lane < run->lanes) {
      columns += run->columns_written;
      if (lane - run->lane == run->lanes - 1) ++next_partial;
    } else if (lane < progress.lanes_taken) {
      columns += geometry.segment_length;
    }
    wipe_columns(memory, geometry, lane, std::max(columns, 2u));
  }
}

}  // namespace

void wipe_written_blocks(Block *memory, const Geometry &geometry,
                         const FillProgress &progress) noexcept {
  switch (progress.stage) {
    case FillProgress::Stage::first_blocks:
      for (uint32_t lane = 0; lane < progress.first_block_lanes; ++lane)
        wipe_columns(memory, geometry, lane, 2);
      return;
    case FillProgress::Stage::passes:
      if (progress.pass == 0) {
        wipe_first_pass(memory, geometry, progress);
        return;
      }
      break;
    case FillProgress::Stage::finished:
      break;
  }
  sodium_memzero(memory, static_cast<size_t>(geometry.block_count) * block_bytes);
}
