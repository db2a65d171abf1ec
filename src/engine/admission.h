// The admission of computations: at most as many lane threads run at once,
// across every computation of the process, as the machine has online CPUs.
// A computation of p lanes takes min(p, CPUs) slots; the others wait, in
// arrival order. Waiting holds no block memory, and can be stopped.
#pragma once

#include <cstdint>

#include "engine/watcher.h"

// One admitted computation's slots, handed back by finish_admission.
struct Admission {
  uint32_t slots = 0;
};

// Waits, in arrival order, until min(lanes, slots in all) slots are free,
// asking `watcher` (null: none) every 10 ms whether to stop and telling it
// when the wait begins and ends. True with the slots taken; false when the
// watcher said stop, with nothing taken and the callers behind it let on.
bool admit_computation(uint32_t lanes, ComputationWatcher *watcher,
                       Admission *admission) noexcept;

// Hands the slots back; the first waiters that then fit go on.
void finish_admission(Admission *admission) noexcept;

// The number of slots in all: the online CPUs, read once.
uint32_t admission_slots() noexcept;
