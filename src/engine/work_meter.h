// SPDX-License-Identifier: BSD-3-Clause
// The engine's side of the watcher: counts the work the calling thread
// does and asks the watcher about every 2,048 blocks' worth, so that the
// questions cost nothing beside the work, whatever the string's shape.
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/watcher.h"

class WorkMeter {
 public:
  // Work is counted in filled blocks (one G and its memory traffic). A
  // lane's two first blocks (two H' of 1 KiB, 64 BLAKE2b compressions)
  // cost about as much as 64 filled blocks; adding one lane's last block
  // into the final sum costs about one.
  static constexpr uint32_t first_blocks_work = 64;
  static constexpr uint32_t final_sum_work = 1;

  // A null watcher is never asked: the computation runs to its end.
  WorkMeter(ComputationWatcher *watcher, const Geometry &geometry) noexcept;

  // The whole computation's work in these units.
  static uint64_t total_work(const Geometry &geometry) noexcept;
  // The work of the first blocks and of the first `slices` slices.
  static uint64_t work_before_slice(const Geometry &geometry,
                                    uint64_t slices) noexcept;

  // Counts `work` more; about every 2,048 blocks' worth (a few
  // milliseconds at most) reports the progress and asks the watcher. True
  // once it has said stop. Call from the computation's calling thread
  // only: a server's watcher may do the connection's pending work.
  bool stop_after(uint32_t work) noexcept;

  // Reports and asks now (same thread rule).
  bool stop_now() noexcept;

  // Raises the work done to `done` when the count is behind it: helper
  // threads fill lanes that the calling thread does not count.
  void reach(uint64_t done) noexcept;

  // Reports that nothing is done yet, so that a watcher shows the
  // computation from its start.
  void started() noexcept;

  // Reports the whole work as done.
  void finished() noexcept;

 private:
  static constexpr uint32_t work_between_checks = 2048;

  ComputationWatcher *watcher_;
  uint64_t total_;
  uint64_t done_ = 0;
  uint32_t since_check_ = 0;
  bool stopped_ = false;
};
