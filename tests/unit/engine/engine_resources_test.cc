// What a computation holds while it runs and leaves behind: its mapping
// (wiped, then unmapped or kept idle in the pool until the pool is
// emptied), its helper threads (joined, and not needed for the right tag)
// and its reaction to a killed statement.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"

namespace {

constexpr size_t huge_page = size_t{2} << 20;

// Each test starts from an empty pool and fresh counts, and ends with
// nothing mapped (once the pool is emptied, as at unload) or running that
// the engine started.
class EngineResources : public testing::Test {
 protected:
  void SetUp() override { fresh_counts(); }

  static void fresh_counts(int fail_thread_start_at = 0) {
    empty_block_pool();
    probe::reset(fail_thread_start_at);
  }

  static void expect_nothing_left() {
    empty_block_pool();
    EXPECT_EQ(probe::bytes_unmapped(), probe::bytes_mapped());
    EXPECT_EQ(probe::nonzero_bytes_unmapped(), 0u);
    EXPECT_EQ(probe::threads_joined(), probe::threads_started());
  }
};

TEST_F(EngineResources, MemoryIsWipedThenUnmapped) {
  struct Case {
    uint32_t m_cost;
    size_t region_bytes;  // what the blocks' munmap covers
  };
  const Case cases[] = {
      {64, 64 * 1024},              // small: plain pages, exact size
      {5000, 3 * huge_page},        // rounded up to whole huge pages
      {65536, 32 * huge_page},
  };
  for (const Case &c : cases) {
    EngineRecord record{.m_cost = c.m_cost, .t_cost = 2, .lanes = 4};
    SCOPED_TRACE(record.describe());
    fresh_counts();
    TagResult computed = engine_tag(record, FillVariant::fastest);
    ASSERT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, libargon2_tag(record).tag);
    empty_block_pool();
    EXPECT_EQ(probe::last_unmap_length(), c.region_bytes);
    if (c.region_bytes >= huge_page) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(probe::last_unmap_address()) % huge_page, 0u);
    }
    expect_nothing_left();
  }
}

TEST_F(EngineResources, AnImpossibleSizeIsTheAllocationErrorAndNothingElse) {
  EngineRecord record{.m_cost = UINT32_MAX, .lanes = 4};  // 4 TiB
  EXPECT_EQ(engine_tag(record, FillVariant::fastest).status,
            ARGON2_MEMORY_ALLOCATION_ERROR);
  EXPECT_EQ(probe::bytes_mapped(), 0u);
  EXPECT_EQ(probe::thread_start_calls(), 0);
}

// Lanes from helpers that could not be started go to the others, down to
// the calling thread alone, with the same tag.
TEST_F(EngineResources, HelpersThatCannotStartChangeNothing) {
  const EngineRecord record{.m_cost = 512, .t_cost = 2, .lanes = 8};
  const TagResult expected = libargon2_tag(record);
  fresh_counts();
  ASSERT_EQ(engine_tag(record, FillVariant::fastest).tag, expected.tag);
  const int starts = probe::thread_start_calls();
  ASSERT_GE(starts, 1) << "this machine needs two CPUs for the test";
  EXPECT_EQ(probe::threads_started(), starts);
  for (int fail_at = 1; fail_at <= starts; ++fail_at) {
    SCOPED_TRACE("thread start " + std::to_string(fail_at) + " fails");
    fresh_counts(fail_at);
    TagResult computed = engine_tag(record, FillVariant::fastest);
    EXPECT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, expected.tag);
    EXPECT_EQ(probe::threads_started(), fail_at - 1);
    expect_nothing_left();
  }
}

// The calling thread fills lanes too, so a computation starts one helper
// fewer than the threads it runs on: none at p = 1, and at most one fewer
// than the CPUs online.
TEST_F(EngineResources, StartsOneHelperFewerThanItsThreads) {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GE(cpus, 1);
  for (uint32_t lanes : {1u, 2u, 4u, 32u}) {
    EngineRecord record{.m_cost = 8 * lanes, .lanes = lanes};
    SCOPED_TRACE(record.describe());
    fresh_counts();
    ASSERT_EQ(engine_tag(record, FillVariant::fastest).status, ARGON2_OK);
    const int helpers = static_cast<int>(std::min<long>(lanes, cpus)) - 1;
    EXPECT_EQ(probe::thread_start_calls(), helpers);
    EXPECT_EQ(probe::threads_started(), helpers);
    expect_nothing_left();
  }
}

// Where the condition variables cannot be made, the calling thread fills
// every lane of every slice itself, with the same tag and no helpers.
TEST_F(EngineResources, WithoutConditionVariablesTheCallerFillsAlone) {
  for (uint32_t lanes : {1u, 4u}) {
    const EngineRecord record{.m_cost = 512, .t_cost = 2, .lanes = lanes};
    SCOPED_TRACE(record.describe());
    const TagResult expected = libargon2_tag(record);
    fresh_counts();
    probe::refuse_condition_variables();
    TagResult computed = engine_tag(record, FillVariant::fastest);
    EXPECT_GE(probe::condition_variables_refused(), 1);
    EXPECT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, expected.tag);
    EXPECT_EQ(probe::thread_start_calls(), 0);
    expect_nothing_left();
  }
}

// A statement killed in the middle ends the computation at the next check,
// on one lane and with helpers, and leaves nothing behind. Without a kill
// the same checks let the computation finish.
TEST_F(EngineResources, AKilledStatementStopsTheComputation) {
  for (uint32_t lanes : {1u, 4u}) {
    EngineRecord endless{.m_cost = 64, .t_cost = UINT32_MAX, .lanes = lanes};
    SCOPED_TRACE(endless.describe());
    fresh_counts();
    probe::kill_at_check(5);
    EXPECT_EQ(engine_tag(endless, FillVariant::fastest).status, engine_stopped);
    EXPECT_EQ(probe::kill_checks(), 5);
    expect_nothing_left();

    EngineRecord finite{.m_cost = 256, .t_cost = 40, .lanes = lanes};
    fresh_counts();
    TagResult computed = engine_tag(finite, FillVariant::fastest);
    // With helpers, how many blocks the calling thread fills itself (and so
    // how often it asks) depends on the scheduler.
    if (lanes == 1) {
      EXPECT_GT(probe::kill_checks(), 0);
    }
    EXPECT_EQ(computed.tag, libargon2_tag(finite).tag);
  }
}

}  // namespace
