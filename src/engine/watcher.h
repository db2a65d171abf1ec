// SPDX-License-Identifier: BSD-3-Clause
// What whoever runs a computation hands the engine: asked whether to stop,
// and told how much of the work is done. The engine knows nothing of who
// answers (a database server, a test, a benchmark).
#pragma once

#include <cstdint>

class ComputationWatcher {
 public:
  // True to stop: the computation then wipes what it wrote and returns
  // engine_stopped. Asked every few milliseconds of work at most.
  //
  // The defaults (never stop, hear nothing) are there so that the class
  // has no pure virtual function: a vtable slot of one names the C++
  // runtime's __cxa_pure_virtual in unoptimised builds, and the module
  // does without that runtime.
  virtual bool should_stop() noexcept { return false; }

  // `done` of `total` units of work are finished. `total` stays the same
  // through a computation and `done` never falls; a finished computation
  // reports done == total last.
  virtual void work_done([[maybe_unused]] uint64_t done,
                         [[maybe_unused]] uint64_t total) noexcept {}

  // The computation waits for its turn to run (true), or its wait is over
  // (false). No work is reported while it waits.
  virtual void waiting(bool) noexcept {}

  // The computation is over (finished, stopped or failed) and hands its
  // slots back next, so that one waiting behind it may start: whatever
  // shows it as computing ends here, never beside the one admitted in its
  // place. Nothing is reported after this.
  virtual void computation_over() noexcept {}

 protected:
  ~ComputationWatcher() = default;
};
