// For tests and benchmarks only: what the pool of idle regions holds now.
#pragma once

#include <cstddef>

struct PoolIdle {
  size_t regions;
  size_t bytes;
};
PoolIdle block_pool_idle() noexcept;
