// SPDX-License-Identifier: BSD-3-Clause
// The admission of computations: at most as many lane threads run at once,
// across every computation of the process, as the machine has online CPUs,
// and their block memory stays within the memory budget
// (engine/memory_budget.h). A computation takes a slot for each thread it
// runs on (engine/fill_plan.h), at most the CPUs, and its bytes; the
// others wait, in arrival order. One that needs
// more than the whole budget runs alone. Waiting holds no block memory,
// and can be stopped.
#pragma once

#include <cstdint>

#include "engine/watcher.h"

// One admitted computation's slots and bytes, handed back by
// finish_admission, and how much idle memory the pool may keep beside the
// running computations while this one maps its own.
struct Admission {
  uint32_t slots = 0;
  uint64_t bytes = 0;
  uint64_t idle_room = 0;
};

// Waits, in arrival order, until min(threads, slots in all) slots and
// `bytes` of the budget are free (or nothing else runs), asking `watcher` (null: none) every 10 ms whether to stop and telling it
// when the wait begins and ends. True with the slots taken; false when the
// watcher said stop, with nothing taken and the callers behind it let on.
bool admit_computation(uint32_t threads, uint64_t bytes, ComputationWatcher *watcher,
                       Admission *admission) noexcept;

// Hands the slots and bytes back; the first waiters that then fit go on.
void finish_admission(Admission *admission) noexcept;

// The number of slots in all: the online CPUs, read once.
uint32_t admission_slots() noexcept;

// The memory budget, read once.
uint64_t admission_budget() noexcept;
