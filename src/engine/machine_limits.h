// SPDX-License-Identifier: BSD-3-Clause
// What the server may use of the machine, as the kernel limits it: the CPUs
// it may run on (online, in its affinity mask, within its cgroup's CPU
// quota) and the memory of its cgroup (the smallest limit on the path up
// to the root). Read once, for the admission gate, the memory budget and
// the pool; the readers of the pieces take the texts and the cgroup root
// as arguments, so that a test can hand them a tree of its own.
#pragma once

#include <cstddef>
#include <cstdint>

// The fewest CPUs any of the three allows, and which one that is
// ("online", "affinity" or "CPU quota"; the first of them on a tie).
struct CpuCount {
  uint32_t cpus;
  const char *source;
};

// Where the memory limit of a cgroup was found: the smallest limit along
// its path (UINT64_MAX when there is none), and the files that tell how
// much of it the cgroup whose limit it is uses now.
struct CgroupMemory {
  uint64_t limit = UINT64_MAX;
  char usage_file[512] = {};  // memory.usage_in_bytes (v1) or memory.current (v2)
  char stat_file[512] = {};   // memory.stat beside it
};

struct MachineLimits {
  CpuCount cpu;
  uint64_t physical_memory;  // UINT64_MAX when it cannot be read
  CgroupMemory memory;
};

// This process's limits, read the first time and kept.
const MachineLimits &machine_limits() noexcept;

// The CPUs from the three counts; an affinity or quota of 0 means none.
CpuCount fewest_cpus(uint32_t online, uint32_t affinity, uint32_t quota) noexcept;

// The CPU quota of the cgroup that `proc_cgroup` (the text of
// /proc/self/cgroup) names, under the cgroup file systems mounted at
// `root`, in whole CPUs rounded up: the smallest along the path of v1's
// cpu.cfs_quota_us / cpu.cfs_period_us or v2's cpu.max. 0 when none.
uint32_t cgroup_cpu_quota(const char *proc_cgroup, const char *root) noexcept;

// The memory limit of the cgroup that `proc_cgroup` names, under `root`:
// v1's memory.limit_in_bytes of the cgroup and of each ancestor and its
// memory.stat's hierarchical_memory_limit; v2's memory.max and memory.high
// of the cgroup and each ancestor. A cgroup whose directory is missing is
// read at its controller's mount root, where a container (a bind mount, or
// a cgroup namespace's "0::/") shows the container's own cgroup.
CgroupMemory cgroup_memory(const char *proc_cgroup, const char *root) noexcept;

// How many bytes the cgroup may still take before its limit: the limit less
// what it holds that the kernel cannot simply drop (its usage less its
// inactive file pages). UINT64_MAX without a limit or when the usage
// cannot be read; 0 when it is past the limit.
uint64_t cgroup_memory_room(const CgroupMemory &memory) noexcept;

// The first line of a small file, NUL-terminated, newline removed; false
// when it cannot be read.
bool read_first_line(const char *path, char *line, size_t capacity) noexcept;
