// The process-wide pool of idle block-memory regions: wiped regions of
// 2 MiB or more, kept after their computation so that the next one of the
// same size reuses pages that are already faulted in, bounded in count and
// bytes, and unmapped when the module is unloaded.
#pragma once

#include <cstddef>

// The bounds of what the pool keeps idle. Four regions cover the short gap
// between one statement's end and the next one's start for several busy
// connections (under a steady load most regions are in use, and only the
// few just given back wait here); 256 MiB is four hashes at the default
// 64 MiB, small beside a database server's own buffers. A larger region
// is mapped for its computation and unmapped after it, as without a pool.
constexpr size_t pool_idle_regions = 4;
constexpr size_t pool_idle_bytes = size_t{256} << 20;

// Takes an idle region of exactly `bytes` (mapped regions are whole 2 MiB
// pages, so computations of nearby sizes share them). Null when there is
// none. The region is all zero.
void *take_pooled_region(size_t bytes) noexcept;

// Keeps a region whose every byte the caller has zeroed. When the pool
// would go past a bound, the regions given back longest ago are unmapped
// to make room; a region larger than the byte bound is unmapped at once.
void give_back_pooled_region(void *region, size_t bytes) noexcept;

// Unmaps every idle region. Runs when the module is unloaded (dlclose at
// the last DROP FUNCTION, or server shutdown) and at a test's exit.
void empty_block_pool() noexcept;
