// SPDX-License-Identifier: BSD-3-Clause
// What the unit tests and the fuzzers see and set inside the engine: the
// admission gate's counts and limits, the pool's idle regions and its
// clock, and the lanes a thread interleaves. These exist only in the build
// of the engine compiled with ARGON2ID_UDF_TEST_HOOKS (argon2id_core_testing
// in CMakeLists.txt); the module is built without them, so it carries
// neither the functions nor the state they set. Each is defined in the file
// of the mechanism it reaches into. Only while no computation runs, except
// the two that read.
#pragma once

#ifndef ARGON2ID_UDF_TEST_HOOKS
#error "engine/test_hooks.h is for the engine built with ARGON2ID_UDF_TEST_HOOKS"
#endif

#include <cstddef>
#include <cstdint>

namespace test_hooks {

// The admission gate (engine/admission.cc).
struct AdmissionState {
  uint32_t slots;
  uint32_t used;
  uint32_t waiting;
  uint64_t bytes_used;
};
AdmissionState admission_state() noexcept;
// Sets the slots in all, as if the machine had that many CPUs; 0 reads the
// machine's again.
void set_admission_slots(uint32_t slots) noexcept;
// Sets the memory budget; 0 reads it again.
void set_admission_budget(uint64_t bytes) noexcept;

// The pool of idle regions (engine/block_pool.cc).
struct PoolIdle {
  size_t regions;
  size_t bytes;
};
PoolIdle block_pool_idle() noexcept;
// Makes every idle region look `nanoseconds` older than it is, as if that
// long had passed since it was given back.
void age_block_pool(uint64_t nanoseconds) noexcept;

// The fill plan (engine/fill_plan.cc): from now on a thread fills runs of
// `lanes` lanes (1 to most_interleaved_lanes), so that every run length is
// checked whatever the default; 0 puts back interleaved_lanes.
void set_lanes_per_thread(uint32_t lanes) noexcept;

}  // namespace test_hooks
