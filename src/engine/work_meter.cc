// SPDX-License-Identifier: BSD-3-Clause
// The count is only a cadence and a progress figure: it never decides
// which blocks are computed.
#include "engine/work_meter.h"

// Fixes the total work from the geometry up front, then turns the calling thread's counts into
// occasional progress reports and stop questions. Counts gather in stop_after until stop_now is
// due. Once the watcher says stop, both return true without asking it again.
WorkMeter::WorkMeter(ComputationWatcher *watcher, const Geometry &geometry) noexcept
    : watcher_(watcher), total_(total_work(geometry)) {}

uint64_t WorkMeter::total_work(const Geometry &geometry) noexcept {
  return work_before_slice(geometry, uint64_t{geometry.passes} * slices_per_pass) +
         uint64_t{geometry.lanes} * final_sum_work;
}

uint64_t WorkMeter::work_before_slice(const Geometry &geometry,
                                      uint64_t slices) noexcept {
  // With 2 lanes, segments of 256 blocks and 4 slices this is 2 * 64 + 4 * 2 * 256 = 2176.
  return uint64_t{geometry.lanes} * first_blocks_work +
         slices * geometry.lanes * geometry.segment_length;
}

bool WorkMeter::stop_after(uint32_t work) noexcept {
  if (stopped_ || watcher_ == nullptr) return stopped_;
  done_ += work;
  since_check_ += work;
  if (since_check_ < work_between_checks) return false;
  return stop_now();
}

bool WorkMeter::stop_now() noexcept {
  if (stopped_ || watcher_ == nullptr) return stopped_;
  since_check_ = 0;
  // Capped because counts added after reach has raised done_ could otherwise carry the report past
  // total_.
  watcher_->work_done(done_ < total_ ? done_ : total_, total_);
  stopped_ = watcher_->should_stop();
  return stopped_;
}

void WorkMeter::reach(uint64_t done) noexcept {
  if (done > done_) done_ = done;
}

void WorkMeter::started() noexcept {
  if (watcher_ != nullptr) watcher_->work_done(0, total_);
}

void WorkMeter::finished() noexcept {
  done_ = total_;
  if (watcher_ != nullptr) watcher_->work_done(total_, total_);
}
