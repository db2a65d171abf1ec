// SPDX-License-Identifier: BSD-3-Clause
// One computation's block memory: a private anonymous mapping, of its own
// or reused from the pool of idle regions, wiped by the computation
// (engine/fill_progress.h) before it is released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block.h"

struct BlockMemory {
  Block *blocks = nullptr;
  size_t used_bytes = 0;    // what the blocks occupy, and what is wiped
  size_t mapped_bytes = 0;  // the mapping's length
  bool fresh = false;       // mapped for this computation, not from the pool
};

// What the server's memory cgroup must have left beside a fresh region
// before it is mapped: room for what the server allocates meanwhile
// (connections, sorts, the buffers of the statement itself).
constexpr size_t cgroup_margin_bytes = size_t{32} << 20;

// Room for `count` blocks, all zero: an idle region of that size from the
// pool, else a new mapping. Regions of 2 MiB or more are 2 MiB aligned and
// rounded up to whole 2 MiB, so nearby sizes share them, and are mapped in
// reserved huge pages where enough are free, or else advised for
// transparent huge pages; smaller ones are plain mappings of the blocks'
// size. Pages are faulted in as the computation first writes them, never
// in advance, so before a new mapping, under a cgroup memory limit, the
// cgroup must have room for it, the margin, and the fresh regions of the
// other computations still being filled; the pool's idle regions are given
// back to make that room. When the kernel refuses a new mapping, the
// pool's idle regions are given back and it is asked once more. Before a
// new mapping, the pool keeps at most `idle_room` bytes idle (the memory
// budget's room beside the running computations). ARGON2_OK;
// engine_over_cgroup_limit or ARGON2_MEMORY_ALLOCATION_ERROR with nothing
// mapped.
int acquire_block_memory(BlockMemory *memory, size_t count,
                         size_t idle_room = SIZE_MAX) noexcept;

// Gives the region back to the pool. The caller has wiped every block it wrote and left the others
// untouched (so still zero): nothing is touched here. An empty record does
// nothing.
void release_block_memory(BlockMemory *memory) noexcept;
