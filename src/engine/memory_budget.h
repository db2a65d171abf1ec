// SPDX-License-Identifier: BSD-3-Clause
// How much block memory the computations running at once, with the pool's
// idle regions, may hold: ARGON2ID_UDF_MEMORY_BUDGET in the server's
// environment when it is set and well formed, else a quarter of the
// smaller of the machine's physical memory and its memory cgroup's limit.
#pragma once

#include <cstdint>

// Works the budget out now (the admission gate does once). A malformed
// environment value is reported on standard error, which is the server's
// error log, and the default is used.
uint64_t read_memory_budget() noexcept;

// A byte count: decimal digits, optionally followed by K, M, G or T (powers
// of 1024). False for anything else, 0 included, or a value past 2^64.
bool parse_byte_count(const char *text, uint64_t *bytes) noexcept;

// The memory limit of the cgroup that `proc_cgroup` (the text of
// /proc/self/cgroup) names, under the cgroup file system mounted at `root`:
// cgroup v1's memory.limit_in_bytes, or cgroup v2's memory.max. UINT64_MAX
// when there is none, it says "max", or it cannot be read.
uint64_t cgroup_memory_limit(const char *proc_cgroup, const char *root) noexcept;
