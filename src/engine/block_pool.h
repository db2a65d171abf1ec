// SPDX-License-Identifier: BSD-3-Clause
// The process-wide pool of idle block-memory regions: wiped regions of
// every size, kept after their computation so that the next one of the
// same size reuses pages that are already faulted in, bounded in count and
// bytes, given back to the system once unused for a while, and unmapped
// when the module is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

// The bounds of what the pool keeps idle. One region per CPU the server
// may use (and no fewer than four): as many hashes as run at once each find
// their region warm when the next statement starts, even when a burst of
// clients gives back all of theirs in the same moment. Their bytes stay
// within the memory budget (engine/memory_budget.h), which the running
// computations share with them; a region larger than the budget is
// unmapped after its computation, as without a pool.
constexpr size_t pool_least_regions = 4;
constexpr size_t pool_most_regions = 64;

// A region nobody took for this long is unmapped at the pool's next take
// or give-back: after a burst the server goes back to what its steady load
// uses. Long enough that the gaps of a client hashing every few seconds do
// not turn each of its hashes into a fresh mapping.
constexpr uint64_t pool_idle_nanoseconds = uint64_t{10} * 1'000'000'000;

// The count bound for a server that may use `cpus` CPUs.
constexpr size_t pool_region_bound(long cpus) noexcept {
  if (cpus < static_cast<long>(pool_least_regions)) return pool_least_regions;
  if (cpus > static_cast<long>(pool_most_regions)) return pool_most_regions;
  return static_cast<size_t>(cpus);
}

// This machine's count bound, read once.
size_t pool_idle_regions() noexcept;

// Takes an idle region of exactly `bytes` (regions of 2 MiB or more are
// whole 2 MiB pages, so computations of nearby sizes share them). Null when
// there is none. The region is all zero. Regions idle past the limit are
// unmapped first, whatever their size.
void *take_pooled_region(size_t bytes) noexcept;

// Keeps a region whose every byte the caller has zeroed. When the pool
// would go past a bound, the regions given back longest ago are unmapped
// to make room; a region larger than the byte bound is unmapped at once.
void give_back_pooled_region(void *region, size_t bytes) noexcept;

// Unmaps the regions given back longest ago until at most `bytes` stay
// idle: room for a fresh region within the memory budget.
void trim_block_pool(size_t bytes) noexcept;

// Unmaps every idle region. Runs when the module is unloaded (dlclose at
// the last DROP FUNCTION, or server shutdown) and at a test's exit.
void empty_block_pool() noexcept;
