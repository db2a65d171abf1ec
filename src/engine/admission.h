// SPDX-License-Identifier: BSD-3-Clause
// The admission of computations: at most as many lane threads run at once,
// across every computation of the process, as the server may use CPUs
// (engine/machine_limits.h), and their block memory stays within the
// memory budget (engine/memory_budget.h). A computation takes a slot for
// each thread it runs on (engine/fill_plan.h), at most the CPUs, and its
// bytes; the others wait, in arrival order, except that the first one
// waiting for bytes may be passed by those that leave it room to start once
// the computations that came before it have ended. Waiting holds no block
// memory, and can be stopped.
#pragma once

#include <cstdint>

#include "engine/machine_limits.h"
#include "engine/memory_budget.h"
#include "engine/watcher.h"

// One admitted computation's slots and bytes, handed back by
// finish_admission, and how much idle memory the pool may keep beside the
// running computations while this one maps its own. The gate keeps the
// running ones in a list of these records.
struct Admission {
  uint32_t slots = 0;
  uint64_t bytes = 0;
  uint64_t idle_room = 0;
  uint64_t ticket = 0;  // its place in the order of arrival
  Admission *previous = nullptr;
  Admission *next = nullptr;
};

// Waits until min(threads, slots in all) slots and `bytes` (at most the
// budget) are granted to the caller, asking `watcher` (null: none) every
// 50 ms whether to stop and telling it when the wait begins and ends. True
// with the slots taken; false when the watcher said stop, with nothing
// taken and the callers behind it let on.
bool admit_computation(uint32_t threads, uint64_t bytes, ComputationWatcher *watcher,
                       Admission *admission) noexcept;

// Hands the slots and bytes back; the waiters that then fit go on.
void finish_admission(Admission *admission) noexcept;

// The number of slots in all: the CPUs the server may use, read once.
uint32_t admission_slots() noexcept;

// The memory budget, read once.
uint64_t admission_budget() noexcept;

// The gate's one line in the error log, written at its first use:
// "argon2id_udf: 4 CPUs (affinity), memory budget 256 MiB (a quarter of the
// cgroup limit of 1024 MiB)".
void describe_limits(char *text, unsigned long capacity, const CpuCount &cpu,
                     const MemoryBudget &budget) noexcept;
