// SPDX-License-Identifier: BSD-3-Clause
// How far a computation wrote its block memory when it stopped, so that
// the wipe of a stopped computation touches only the blocks it wrote: a
// page it never wrote is never faulted in just to be zeroed.
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/fill_plan.h"

// The lanes that a thread left part-way through their segments; one record
// per thread, at the thread's seat (0 for the calling thread). A thread
// fills a run of consecutive lanes side by side, so they stop at the same
// column.
struct PartialLane {
  static constexpr uint32_t no_lane = UINT32_MAX;  // the thread left none

  uint32_t lane = no_lane;       // the run's first lane
  uint32_t columns_written = 0;  // from the segment's first column
  uint32_t lanes = 1;            // lanes in the run
};

struct FillProgress {
  enum class Stage {
    first_blocks,  // H0's blocks written for lanes 0 .. first_block_lanes - 1
    passes,        // stopped in the pass and slice below
    finished,      // every block written
  };
  Stage stage = Stage::first_blocks;
  uint32_t first_block_lanes = 0;
  // Where the passes stopped. In the first pass, every earlier slice is
  // written in every lane; of the stopped slice, lanes below lanes_taken
  // were begun, and each of them is whole but those noted in `partial`
  // (whose runs do not overlap).
  uint32_t pass = 0;
  uint32_t slice = 0;
  uint32_t lanes_taken = 0;
  PartialLane partial[most_filling_threads];
};

// Zeroes exactly the blocks that `progress` says were written: each lane's
// written columns form one run from its first column.
void wipe_written_blocks(Block *memory, const Geometry &geometry,
                         const FillProgress &progress) noexcept;
