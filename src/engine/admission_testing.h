// SPDX-License-Identifier: BSD-3-Clause
// What the tests see of the admission gate, and the one thing they set.
#pragma once

#include <cstdint>

struct AdmissionState {
  uint32_t slots;
  uint32_t used;
  uint32_t waiting;
  uint64_t bytes_used;
};

AdmissionState admission_state() noexcept;

// Sets the slots in all, as if the machine had that many CPUs; 0 reads the
// machine's again. Only while no computation runs.
void set_admission_slots(uint32_t slots) noexcept;
// Sets the memory budget; 0 reads it again. Only while no computation runs.
void set_admission_budget(uint64_t bytes) noexcept;
