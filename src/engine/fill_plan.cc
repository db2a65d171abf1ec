// SPDX-License-Identifier: BSD-3-Clause
// A pair of lanes on one thread costs about 0.6 of the CPU time of the
// same lanes on a thread each (each lane's wait for memory overlaps the
// other lane's G), so a computation asks for half as many slots as it has
// lanes.
#include "engine/fill_plan.h"

// The lanes a thread interleaves: interleaved_lanes, known at compile time,
// except in the tests' build (engine/test_hooks.h), where a test sets them.
#ifdef ARGON2ID_UDF_TEST_HOOKS
#include <atomic>

#include "engine/fill_segment.h"
#include "engine/test_hooks.h"

namespace {

// 0: interleaved_lanes.
constinit std::atomic<uint32_t> forced_lanes_per_thread{0};

uint32_t lanes_per_thread() noexcept {
  const uint32_t forced = forced_lanes_per_thread.load(std::memory_order_relaxed);
  return forced != 0 ? forced : interleaved_lanes;
}

}  // namespace

void test_hooks::set_lanes_per_thread(uint32_t lanes) noexcept {
  if (lanes > most_interleaved_lanes) lanes = most_interleaved_lanes;
  forced_lanes_per_thread.store(lanes, std::memory_order_relaxed);
}
#else
namespace {

constexpr uint32_t lanes_per_thread() noexcept { return interleaved_lanes; }

}  // namespace
#endif

FillPlan plan_fill(uint32_t lanes, uint32_t slots) noexcept {
  if (lanes <= 1) return FillPlan{1, 1};
  const uint32_t per_thread = lanes_per_thread();
  const uint32_t runs = lanes / per_thread + (lanes % per_thread != 0);
  uint32_t threads = runs < slots ? runs : slots;
  if (threads < 1) threads = 1;
  return FillPlan{threads, per_thread};
}
