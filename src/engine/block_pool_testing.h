// SPDX-License-Identifier: BSD-3-Clause
// For tests and benchmarks only: what the pool of idle regions holds now,
// and its clock moved on without waiting.
#pragma once

#include <cstddef>
#include <cstdint>

struct PoolIdle {
  size_t regions;
  size_t bytes;
};
PoolIdle block_pool_idle() noexcept;

// Makes every idle region look `nanoseconds` older than it is, as if that
// long had passed since it was given back.
void age_block_pool(uint64_t nanoseconds) noexcept;
