// SPDX-License-Identifier: BSD-3-Clause
// The pool of idle block-memory regions: a region handed out again is all
// zero, the idle regions stay within both bounds, regions left idle past
// the limit are unmapped at the next take or give-back, a second
// computation of the same size maps nothing, emptying the pool (as at
// unload) unmaps every idle region, a mapping refused while regions are
// idle is asked for again without them, and computations on several
// threads share it safely.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/block_memory.h"
#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"
#include "engine/machine_limits.h"
#include "engine/test_hooks.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

bool all_zero(const BlockMemory &memory) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(memory.blocks);
  for (size_t i = 0; i < memory.mapped_bytes; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

void expect_within_bounds(size_t budget = 1024 * mib) {
  const test_hooks::PoolIdle idle = test_hooks::block_pool_idle();
  EXPECT_LE(idle.regions, pool_idle_regions());
  EXPECT_LE(idle.bytes, budget);
}

// Each test starts with an empty pool and a memory budget of 1 GiB, and ends, once the pool is emptied,
// with every mapped byte unmapped and every unmapped byte zero.
class EnginePool : public testing::Test {
 protected:
  void SetUp() override {
    empty_block_pool();
    test_hooks::set_admission_budget(1024 * mib);
    probe::reset();
  }
  void TearDown() override {
    test_hooks::set_admission_budget(0);
    empty_block_pool();
    EXPECT_EQ(probe::bytes_unmapped(), probe::bytes_mapped());
    EXPECT_EQ(probe::nonzero_bytes_unmapped(), 0u);
  }
};

// Written by a computation that uses less than the region (5000 KiB of
// 6 MiB), then by one that uses all of it: each time the whole region
// comes back zero, and it is the same region.
TEST_F(EnginePool, ARegionHandedOutAgainIsAllZero) {
  size_t maps = 0;
  for (uint32_t m_cost : {5000u, 6144u}) {
    SCOPED_TRACE("m = " + std::to_string(m_cost));
    const EngineRecord record{.m_cost = m_cost, .lanes = 2};
    ASSERT_EQ(engine_tag(record, FormOfG::fastest).status, ARGON2_OK);
    if (maps == 0) maps = probe::mapping_count();
    BlockMemory memory;
    ASSERT_EQ(acquire_block_memory(&memory, 6 * mib / block_bytes), ARGON2_OK);
    EXPECT_EQ(probe::mapping_count(), maps);
    EXPECT_TRUE(all_zero(memory));
    release_block_memory(&memory);
  }
}

// Regions held at once, then given back one by one: after each give-back
// the pool is within its bounds, holds the region just given back, and
// what is still mapped is exactly what it holds (nothing lost, nothing
// kept beyond it). The regions given back last are the ones kept: taken
// again, newest first, they come out in the reverse order of their
// give-backs.
TEST_F(EnginePool, IdleRegionsStayWithinBothBounds) {
  struct Case {
    const char *name;
    size_t budget_mib;
    std::vector<size_t> region_mib;
    size_t idle_at_end;
  };
  // The byte bound is the memory budget. A budget of 64 MiB keeps the
  // regions small: under ThreadSanitizer, unmapping regions of hundreds of
  // MiB took longer than the pool's idle limit of 10 s.
  const size_t bound = pool_idle_regions();
  const Case cases[] = {
      {"more regions than the count bound", 1024,
       std::vector<size_t>(bound + 2, 2), bound},
      {"more bytes than the byte bound", 64, {26, 26, 26}, 2},
      {"one region over the byte bound", 64, {70}, 0},
      {"one region of exactly the byte bound", 64, {64}, 1},
      // 4, 2, 6 and 52 are kept: 64 MiB
      {"small idle regions make room for a large one", 64, {2, 4, 2, 6, 52}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t budget = c.budget_mib * mib;
    test_hooks::set_admission_budget(budget);
    empty_block_pool();
    std::vector<BlockMemory> held(c.region_mib.size());
    std::vector<BlockMemory> given_back;
    size_t held_bytes = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      ASSERT_EQ(acquire_block_memory(&held[i], c.region_mib[i] * mib / block_bytes), ARGON2_OK);
      held_bytes += held[i].mapped_bytes;
    }
    for (BlockMemory &memory : held) {
      void *region = memory.blocks;
      size_t bytes = memory.mapped_bytes;
      // Never written: zero already, as the pool requires, so the test
      // does not fault them in to wipe them.
      give_back_pooled_region(region, bytes);
      held_bytes -= bytes;
      given_back.push_back(memory);
      memory = BlockMemory{};
      expect_within_bounds(budget);
      EXPECT_EQ(probe::bytes_mapped() - probe::bytes_unmapped(),
                held_bytes + test_hooks::block_pool_idle().bytes);
      if (bytes <= budget) {
        void *again = take_pooled_region(bytes);
        EXPECT_EQ(again, region);
        if (again != nullptr) give_back_pooled_region(again, bytes);
      }
    }
    ASSERT_EQ(test_hooks::block_pool_idle().regions, c.idle_at_end);
    std::vector<BlockMemory> taken;
    for (size_t i = 0; i < c.idle_at_end; ++i) {
      const BlockMemory &expected = given_back[given_back.size() - 1 - i];
      taken.push_back(expected);
      taken.back().blocks =
          static_cast<Block *>(take_pooled_region(expected.mapped_bytes));
      EXPECT_EQ(taken.back().blocks, expected.blocks) << "newest but " << i;
    }
    for (const BlockMemory &memory : taken) {
      if (memory.blocks != nullptr) give_back_pooled_region(memory.blocks, memory.mapped_bytes);
    }
  }
}

// The count bound follows the CPUs the process may use (in an affinity mask
// or a CPU quota, fewer than those online): one region each, never fewer
// than 4 nor more than 64.
TEST(EnginePoolBound, OneRegionPerUsableCpuWithinItsLimits) {
  const std::pair<long, size_t> cases[] = {
      {-1, 4},  // sysconf failed
      {1, 4},   {3, 4},   {4, 4},   {5, 5},    {15, 15},
      {63, 63}, {64, 64}, {65, 64}, {200, 64},
  };
  for (const auto &[cpus, bound] : cases)
    EXPECT_EQ(pool_region_bound(cpus), bound) << cpus << " CPUs";
  EXPECT_EQ(pool_idle_regions(), pool_region_bound(machine_limits().cpu.cpus));
}

// After a burst, regions nobody takes for the idle limit are unmapped at
// the pool's next take or give-back, whichever comes first and whatever its
// size; the one a steady client keeps taking stays. Nothing happens before
// the limit.
TEST_F(EnginePool, RegionsIdlePastTheLimitAreUnmappedAtTheNextTakeOrGive) {
  constexpr size_t region_bytes = 2 * mib;
  constexpr size_t burst = 3;
  constexpr uint64_t second = 1'000'000'000;
  struct Case {
    const char *name;
    uint64_t aged_ns;
    bool next_is_take;  // else a give-back of another region
    size_t idle_after;
  };
  const Case cases[] = {
      {"a take 9 s later", 9 * second, true, burst - 1},
      {"a give-back 9 s later", 9 * second, false, burst + 1},
      {"a take 10 s later", 10 * second, true, 0},
      {"a give-back 10 s later", 10 * second, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    empty_block_pool();
    probe::reset();
    std::vector<BlockMemory> held(burst + 1);
    for (BlockMemory &memory : held)
      ASSERT_EQ(acquire_block_memory(&memory, region_bytes / block_bytes), ARGON2_OK);
    for (size_t i = 0; i < burst; ++i) release_block_memory(&held[i]);
    ASSERT_EQ(test_hooks::block_pool_idle().regions, burst);
    test_hooks::age_block_pool(c.aged_ns);
    if (c.next_is_take) {
      void *region = take_pooled_region(region_bytes);
      EXPECT_EQ(region != nullptr, c.idle_after != 0);
      if (region != nullptr) munmap(region, region_bytes);
    } else {
      release_block_memory(&held[burst]);
    }
    EXPECT_EQ(test_hooks::block_pool_idle().regions, c.idle_after);
    if (c.next_is_take) release_block_memory(&held[burst]);
    // Whatever left the pool was unmapped, not lost.
    EXPECT_EQ(probe::bytes_mapped() - probe::bytes_unmapped(), test_hooks::block_pool_idle().bytes);
  }

  SCOPED_TRACE("a steady client after a burst");
  empty_block_pool();
  std::vector<BlockMemory> held(burst);
  for (BlockMemory &memory : held)
    ASSERT_EQ(acquire_block_memory(&memory, region_bytes / block_bytes), ARGON2_OK);
  for (BlockMemory &memory : held) release_block_memory(&memory);
  for (int statement = 0; statement < 3; ++statement) {
    test_hooks::age_block_pool(5 * second);
    BlockMemory memory;
    ASSERT_EQ(acquire_block_memory(&memory, region_bytes / block_bytes), ARGON2_OK);
    release_block_memory(&memory);
  }
  EXPECT_EQ(test_hooks::block_pool_idle().regions, 1u);

  SCOPED_TRACE("a computation of another size past the limit");
  empty_block_pool();
  for (BlockMemory &memory : held)
    ASSERT_EQ(acquire_block_memory(&memory, region_bytes / block_bytes), ARGON2_OK);
  for (BlockMemory &memory : held) release_block_memory(&memory);
  test_hooks::age_block_pool(pool_idle_nanoseconds);
  BlockMemory small;
  ASSERT_EQ(acquire_block_memory(&small, 1024), ARGON2_OK);
  EXPECT_EQ(test_hooks::block_pool_idle().regions, 0u);
  release_block_memory(&small);
  EXPECT_EQ(test_hooks::block_pool_idle().bytes, 1 * mib);
}

// The byte bound is the memory budget: within twice a large region's size
// it stays idle beside a small one (as a 1 GiB region does within a budget
// of 2 GiB), where its own size would keep only one of them. (256 MiB
// rather than 1 GiB: under ThreadSanitizer each GiB mapped and unmapped
// costs seconds.)
TEST_F(EnginePool, TheByteBoundIsTheMemoryBudget) {
  struct Case {
    size_t budget_mib;
    size_t idle_at_end;
  };
  for (const Case &c : {Case{512, 2}, Case{256, 1}, Case{128, 1}}) {
    SCOPED_TRACE(testing::Message() << c.budget_mib << " MiB");
    empty_block_pool();
    test_hooks::set_admission_budget(c.budget_mib * mib);
    for (size_t region_mib : {size_t{256}, size_t{16}}) {
      BlockMemory memory;
      ASSERT_EQ(acquire_block_memory(&memory, region_mib * mib / block_bytes), ARGON2_OK);
      release_block_memory(&memory);
    }
    EXPECT_EQ(test_hooks::block_pool_idle().regions, c.idle_at_end);
  }
}

// Sizes are rounded to whole 2 MiB, so nearby sizes share a region; a
// larger idle region is not lent to a smaller computation (which would then
// hold more than its m KiB), and regions under 2 MiB are pooled at their
// own size. Reuse changes no tag.
TEST_F(EnginePool, ASecondComputationOfTheSameSizeMapsNothing) {
  struct Case {
    uint32_t first_m;
    uint32_t second_m;
    bool reused;
  };
  const Case cases[] = {
      {65536, 65536, true},  // the defaults
      {5000, 5500, true},    // both 6 MiB
      {8192, 5000, false},   // 8 MiB, then 6 MiB
      {1024, 1024, true},    // 1 MiB, the smallest that can be asked for
      {1024, 1040, false},   // 1 MiB, then 1040 KiB
  };
  for (const Case &c : cases) {
    EngineRecord first{.m_cost = c.first_m, .lanes = 4};
    EngineRecord second{.m_cost = c.second_m, .lanes = 4};
    SCOPED_TRACE(first.describe() + ", then " + second.describe());
    empty_block_pool();
    ASSERT_EQ(engine_tag(first, FormOfG::fastest).status, ARGON2_OK);
    const size_t mapped = probe::bytes_mapped();
    TagResult computed = engine_tag(second, FormOfG::fastest);
    EXPECT_EQ(computed.tag, libargon2_tag(second).tag);
    EXPECT_EQ(probe::bytes_mapped() == mapped, c.reused);
  }
}

// What runs when the module is unloaded.
TEST_F(EnginePool, EmptyingThePoolUnmapsEveryIdleRegion) {
  for (uint32_t m_cost : {2048u, 4096u, 6144u}) {
    EngineRecord record{.m_cost = m_cost};
    ASSERT_EQ(engine_tag(record, FormOfG::fastest).status, ARGON2_OK);
  }
  ASSERT_EQ(test_hooks::block_pool_idle().regions, 3u);
  ASSERT_LT(probe::bytes_unmapped(), probe::bytes_mapped());
  empty_block_pool();
  EXPECT_EQ(test_hooks::block_pool_idle().regions, 0u);
  EXPECT_EQ(test_hooks::block_pool_idle().bytes, 0u);
  EXPECT_EQ(probe::bytes_unmapped(), probe::bytes_mapped());
  EXPECT_EQ(probe::nonzero_bytes_unmapped(), 0u);
}

// Under an address-space limit, idle regions must not make a computation
// fail: with 64 MiB idle and 80 MiB of room left, 100 MiB (102 MiB with the
// alignment's padding) fits only once the idle region is given back. With
// too little room even then, the computation fails with nothing mapped.
TEST_F(EnginePool, AMappingRefusedWithRegionsIdleIsAskedForAgainWithoutThem) {
  struct Case {
    long long room_mib;
    int status;
  };
  const Case cases[] = {{80, ARGON2_OK}, {20, ARGON2_MEMORY_ALLOCATION_ERROR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.room_mib << " MiB of room");
    empty_block_pool();
    ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest).status,
              ARGON2_OK);
    ASSERT_EQ(test_hooks::block_pool_idle().bytes, 64 * mib);
    probe::reset();
    probe::limit_mapped_bytes(c.room_mib * static_cast<long long>(mib));
    EngineRecord large{.m_cost = 102400};
    TagResult computed = engine_tag(large, FormOfG::fastest);
    EXPECT_EQ(computed.status, c.status);
    EXPECT_GT(probe::mappings_refused(), 0);
    EXPECT_EQ(test_hooks::block_pool_idle().regions, c.status == ARGON2_OK ? 1u : 0u);
    if (c.status == ARGON2_OK) {
      EXPECT_EQ(computed.tag, libargon2_tag(large).tag);
    }
    empty_block_pool();
    EXPECT_EQ(probe::nonzero_bytes_unmapped(), 0u);
    probe::reset();
  }
}

// More threads than the pool keeps regions, each computing records of
// three pooled sizes in turn, with and without helper threads.
TEST_F(EnginePool, ConcurrentComputationsShareThePool) {
  std::vector<EngineRecord> records;
  for (uint32_t m_cost : {2048u, 4096u, 5000u}) {
    for (uint32_t lanes : {1u, 4u}) {
      records.push_back(EngineRecord{.m_cost = m_cost, .lanes = lanes});
    }
  }
  std::vector<TagResult> expected;
  for (const EngineRecord &record : records) expected.push_back(libargon2_tag(record));

  const size_t threads_wanted = pool_idle_regions() + 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < threads_wanted; ++t) {
    threads.emplace_back([&, t] {
      for (size_t round = 0; round < records.size(); ++round) {
        size_t i = (t + round) % records.size();
        if (engine_tag(records[i], FormOfG::fastest).tag != expected[i].tag) ++wrong;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  expect_within_bounds();
}

}  // namespace
