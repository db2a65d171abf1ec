// SPDX-License-Identifier: BSD-3-Clause
// How much block memory the computations running at once, with the pool's
// idle regions, may hold: ARGON2ID_UDF_MEMORY_BUDGET in the server's
// environment when it is set and well formed, else a quarter of the
// smaller of the machine's physical memory and its memory cgroup's limit
// (engine/machine_limits.h).
#pragma once

#include <cstdint>

#include "engine/machine_limits.h"

// The budget and where it came from, as the error log says it
// ("ARGON2ID_UDF_MEMORY_BUDGET", "a quarter of the cgroup limit of 1024
// MiB", ...).
struct MemoryBudget {
  uint64_t bytes;
  char source[96];
};

// The budget from the setting's text (null: not set) and the limits. A
// malformed setting is reported on standard error, which is the server's
// error log, and the default is used.
MemoryBudget memory_budget_from(const char *setting, const MachineLimits &limits) noexcept;

// The budget of this process: its environment and its limits.
MemoryBudget read_memory_budget() noexcept;

// A byte count: decimal digits, optionally followed by K, M, G or T (powers
// of 1024); without a unit, at least 1 MiB, since a figure below that is
// far more likely a count of KiB or MiB written without its unit than a
// budget in which no hash fits. False for anything else, 0 included, or a
// value past 2^64.
bool parse_byte_count(const char *text, uint64_t *bytes) noexcept;

// `bytes` for a person: "256 MiB" when whole MiB, else "1536 KiB" or
// "1000000 bytes".
void describe_bytes(uint64_t bytes, char *text, unsigned long capacity) noexcept;
