// One computation's block memory: a private anonymous mapping of its own,
// wiped before it is unmapped.
#pragma once

#include <cstddef>

#include "engine/block.h"

struct BlockMemory {
  Block *blocks = nullptr;
  size_t used_bytes = 0;    // what the blocks occupy, and what is wiped
  size_t mapped_bytes = 0;  // the mapping's length
};

// Maps room for `count` blocks. Regions of 2 MiB or more are 2 MiB aligned,
// rounded up to whole 2 MiB and advised for transparent huge pages; pages are
// faulted in as the computation first writes them, never in advance. False
// (and nothing mapped) when the kernel refuses.
bool map_block_memory(BlockMemory *memory, size_t count) noexcept;

// Wipes the blocks and unmaps the region. An empty record does nothing.
void unmap_block_memory(BlockMemory *memory) noexcept;
