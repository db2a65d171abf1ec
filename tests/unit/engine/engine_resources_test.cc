// SPDX-License-Identifier: BSD-3-Clause
// What a computation holds while it runs and leaves behind: its mapping
// (wiped, then unmapped or kept idle in the pool until the pool is
// emptied), its helper threads (joined, and not needed for the right tag)
// and its watcher: asked whether to stop, and told the progress.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/admission.h"
#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"
#include "engine/final_tag.h"
#include "engine/initial_hash.h"
#include "engine/machine_limits.h"
#include "engine/test_hooks.h"
#include "engine/test_watcher.h"

namespace {

constexpr size_t huge_page = size_t{2} << 20;

// Bytes of the region's pages that are in memory: those something wrote
// (or read) since it was mapped.
size_t resident_bytes(const void *region, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((bytes + page - 1) / page);
  if (mincore(const_cast<void *>(region), bytes, pages.data()) != 0) return bytes;
  size_t resident = 0;
  for (unsigned char flags : pages) resident += (flags & 1) != 0 ? page : 0;
  return resident;
}

// Keeps the calling thread on the CPU it runs on now (threads it starts
// inherit that), and gives it its former CPUs back when it goes.
class OnOneCpu {
 public:
  OnOneCpu() {
    if (pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~OnOneCpu() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
  }
  OnOneCpu(const OnOneCpu &) = delete;
  OnOneCpu &operator=(const OnOneCpu &) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

bool all_zero(const void *region, size_t bytes) {
  const auto *at = static_cast<const unsigned char *>(region);
  for (size_t i = 0; i < bytes; ++i) {
    if (at[i] != 0) return false;
  }
  return true;
}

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
      {2048, huge_page},            // exactly one huge page
      {5000, 3 * huge_page},        // rounded up to whole huge pages
      {65536, 32 * huge_page},
  };
  for (const Case &c : cases) {
    EngineRecord record{.m_cost = c.m_cost, .t_cost = 2, .lanes = 4};
    SCOPED_TRACE(record.describe());
    fresh_counts();
    TagResult computed = engine_tag(record, FormOfG::fastest);
    ASSERT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, libargon2_tag(record).tag);
    if (c.region_bytes >= huge_page) {
      // Still mapped, idle in the pool.
      void *region = take_pooled_region(c.region_bytes);
      ASSERT_NE(region, nullptr);
      EXPECT_TRUE(probe::huge_pages_asked_for(region, c.region_bytes))
          << "neither in reserved huge pages nor advised for transparent ones";
      give_back_pooled_region(region, c.region_bytes);
    }
    empty_block_pool();
    EXPECT_EQ(probe::last_unmap_length(), c.region_bytes);
    if (c.region_bytes >= huge_page) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(probe::last_unmap_address()) % huge_page, 0u);
    }
    expect_nothing_left();
  }
}

// 4 TiB is more than the budget; within a budget that large, the kernel
// refuses the mapping. Either way nothing is mapped or started.
TEST_F(EngineResources, AnImpossibleSizeFailsAndLeavesNothing) {
  EngineRecord record{.m_cost = UINT32_MAX, .lanes = 4};
  for (const auto &[budget, status] : {std::pair{uint64_t{0}, engine_over_budget},
                                      std::pair{UINT64_MAX, int{ARGON2_MEMORY_ALLOCATION_ERROR}}}) {
    test_hooks::set_admission_budget(budget);
    fresh_counts();
    EXPECT_EQ(engine_tag(record, FormOfG::fastest).status, status) << budget;
    EXPECT_EQ(probe::bytes_mapped(), 0u);
    EXPECT_EQ(probe::thread_start_calls(), 0);
  }
  test_hooks::set_admission_budget(0);
}

// Lanes from helpers that could not be started go to the others, down to
// the calling thread alone, with the same tag.
TEST_F(EngineResources, HelpersThatCannotStartChangeNothing) {
  const EngineRecord record{.m_cost = 512, .t_cost = 2, .lanes = 8};
  const TagResult expected = libargon2_tag(record);
  fresh_counts();
  ASSERT_EQ(engine_tag(record, FormOfG::fastest).tag, expected.tag);
  const int starts = probe::thread_start_calls();
  ASSERT_GE(starts, 1) << "this machine needs two CPUs for the test";
  EXPECT_EQ(probe::threads_started(), starts);
  for (int fail_at = 1; fail_at <= starts; ++fail_at) {
    SCOPED_TRACE("thread start " + std::to_string(fail_at) + " fails");
    fresh_counts(fail_at);
    TagResult computed = engine_tag(record, FormOfG::fastest);
    EXPECT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, expected.tag);
    EXPECT_EQ(probe::threads_started(), fail_at - 1);
    expect_nothing_left();
  }
}

// The calling thread fills lanes too, so a computation starts one helper
// fewer than the threads it runs on, a thread for each pair of lanes (an
// odd lane left over gets a thread of its own): none at p = 1 or 2, and at
// most one fewer than the CPUs the process may use (in an affinity mask or
// a CPU quota, fewer than those online).
TEST_F(EngineResources, StartsOneHelperFewerThanItsThreads) {
  const long cpus = machine_limits().cpu.cpus;
  ASSERT_GE(cpus, 1);
  for (uint32_t lanes : {1u, 2u, 3u, 4u, 5u, 32u}) {
    EngineRecord record{.m_cost = 8 * lanes, .lanes = lanes};
    SCOPED_TRACE(record.describe());
    fresh_counts();
    ASSERT_EQ(engine_tag(record, FormOfG::fastest).status, ARGON2_OK);
    const int helpers = static_cast<int>(std::min<long>((lanes + 1) / 2, cpus)) - 1;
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
    TagResult computed = engine_tag(record, FormOfG::fastest);
    EXPECT_GE(probe::condition_variables_refused(), 1);
    EXPECT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, expected.tag);
    EXPECT_EQ(probe::thread_start_calls(), 0);
    expect_nothing_left();
  }
}

// A watcher that says stop ends the computation at its next question, on
// one lane and with helpers, and leaves nothing behind. One that never does
// is asked all the same and lets the computation finish.
TEST_F(EngineResources, AWatcherThatSaysStopEndsTheComputation) {
  for (uint32_t lanes : {1u, 4u}) {
    EngineRecord endless{.m_cost = 64, .t_cost = UINT32_MAX, .lanes = lanes};
    SCOPED_TRACE(endless.describe());
    fresh_counts();
    TestWatcher stopping(5);
    EXPECT_EQ(engine_tag(endless, FormOfG::fastest, &stopping).status,
              engine_stopped);
    EXPECT_EQ(stopping.questions(), 5);
    expect_nothing_left();

    EngineRecord finite{.m_cost = 256, .t_cost = 40, .lanes = lanes};
    fresh_counts();
    TestWatcher patient;
    TagResult computed = engine_tag(finite, FormOfG::fastest, &patient);
    // With helpers, how many blocks the calling thread fills itself (and so
    // how often it asks) depends on the scheduler.
    if (lanes == 1) {
      EXPECT_GT(patient.questions(), 0);
    }
    EXPECT_EQ(computed.tag, libargon2_tag(finite).tag);
  }
}

// The watcher hears 0 at the start, the progress at each question, rising,
// and the whole work at the end, with helpers too (whose lanes the calling
// thread does not fill itself). The whole work, worked out by hand: 64 a
// lane for the first blocks, one a block of the passes (t x 4 slices x p
// lanes x m / 4p blocks), one a lane for the final sum.
TEST_F(EngineResources, ProgressRisesFrom0ToTheWholeWork) {
  struct Case {
    EngineRecord record;
    uint64_t total;
  };
  const Case cases[] = {
      {{.m_cost = 8, .t_cost = 1, .lanes = 1}, 64 + 8 + 1},
      {{.m_cost = 100, .t_cost = 3, .lanes = 2}, 128 + 288 + 2},  // segments of 12
      {{.m_cost = 65536, .t_cost = 2, .lanes = 1}, 64 + 131072 + 1},
      {{.m_cost = 65536, .t_cost = 2, .lanes = 4}, 256 + 131072 + 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record.describe());
    TestWatcher watcher;
    ASSERT_EQ(engine_tag(c.record, FormOfG::fastest, &watcher).status, ARGON2_OK);
    const auto &reports = watcher.reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().done, 0u);
    EXPECT_EQ(reports.back().done, c.total);
    uint64_t earlier = 0;
    for (const TestWatcher::Report &report : reports) {
      EXPECT_EQ(report.total, c.total);
      EXPECT_GE(report.done, earlier);
      earlier = report.done;
    }
    if (c.record.m_cost < 65536) continue;
    // Reports on the way, not only at the ends: some between a quarter and
    // three quarters of the work.
    const bool midway = std::any_of(reports.begin(), reports.end(),
                                    [&c](const TestWatcher::Report &report) {
                                      return report.done > c.total / 4 &&
                                             report.done < c.total * 3 / 4;
                                    });
    EXPECT_TRUE(midway);
  }
}

// A string may have millions of lanes, so the phases that go once over
// the lanes count their work too, not only the passes: writing the first
// blocks, and the final sum of the lanes' last blocks. With a watcher that
// says stop at once, each stops at its first question.
TEST_F(EngineResources, TheFirstBlocksAndTheFinalSumAskTheWatcher) {
  constexpr uint32_t lanes = 4096;
  const Geometry geometry{.lanes = lanes, .lane_length = 8, .segment_length = 2,
                          .passes = 1, .block_count = 8 * lanes,
                          .version = ARGON2_VERSION_13};
  std::vector<Block> memory(geometry.block_count);
  const uint8_t h0[initial_hash_bytes] = {};
  EngineRecord record{.m_cost = 8 * lanes, .lanes = lanes};
  std::vector<uint8_t> tag;
  const Argon2_Context context = context_of(record, tag);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "go on");
    TestWatcher watcher(stop ? 1 : 0);
    WorkMeter first_blocks_meter(&watcher, geometry);
    FillProgress progress;
    EXPECT_EQ(fill_first_blocks(memory.data(), geometry, h0, &first_blocks_meter,
                                &progress),
              stop ? engine_stopped : ARGON2_OK);
    EXPECT_EQ(progress.first_block_lanes < lanes, stop);
    WorkMeter final_sum_meter(&watcher, geometry);
    EXPECT_EQ(final_tag(&context, geometry, memory.data(), &final_sum_meter),
              stop ? engine_stopped : ARGON2_OK);
    if (stop) {
      EXPECT_EQ(watcher.questions(), 2);
    }
  }
}

// A stopped computation wipes what it wrote and nothing more: the pages it
// never reached are not faulted in by the wipe. The region waits in the
// pool afterwards, where the test can look at it: all zero, and in memory
// only about as far as the fill got (2 MiB pages here, under transparent
// huge pages). From the second pass on every block was written, so all of
// it is wiped. (The exact blocks, on a chosen number of threads, are
// checked in stopped_fill_test.cc.)
//
// Only the calling thread asks the watcher, so how far a helper gets
// before the stop depends on how the scheduler shares the CPUs: on a busy
// machine the caller can sit descheduled between opening a slice and
// taking its lanes while its helper takes all of them, and the pair then
// writes a whole slice (64 MiB of the 256) and more before the caller's
// third question. The computation runs on one CPU here (its helpers
// inherit the caller's affinity), where the two take turns and the helper
// runs ahead of the caller by a time slice at most. The gate reads the
// CPUs it may use (the affinity among them) once, before the pin, so the
// helpers are still started.
TEST_F(EngineResources, AStoppedComputationTouchesOnlyWhatItWrote) {
  struct Case {
    const char *name;
    EngineRecord record;
    int stop_at;
    size_t most_resident_mib;
    bool in_passes;  // where the helpers start
  };
  const Case cases[] = {
      {"one lane, in the first pass", {.m_cost = 65536, .t_cost = 3}, 3, 16, true},
      // About 32 questions a pass, one every 2,048 blocks.
      {"one lane, in the third pass", {.m_cost = 65536, .t_cost = 3}, 70, 64, true},
      {"four lanes with helpers", {.m_cost = 262144, .t_cost = 3, .lanes = 4}, 3, 64, true},
      {"among the first blocks", {.m_cost = 8 * 4096, .lanes = 4096}, 2, 8, false},
  };
  const uint32_t slots = admission_slots();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_counts();
    TestWatcher stopping(c.stop_at);
    {
      OnOneCpu one_cpu;
      ASSERT_TRUE(one_cpu.pinned());
      ASSERT_EQ(engine_tag(c.record, FormOfG::fastest, &stopping).status,
                engine_stopped);
    }
    EXPECT_EQ(probe::threads_started(),
              c.in_passes ? static_cast<int>(std::min((c.record.lanes + 1) / 2, slots)) - 1 : 0);
    const size_t bytes = size_t{c.record.m_cost} << 10;
    void *region = take_pooled_region(bytes);
    ASSERT_NE(region, nullptr);
    EXPECT_LE(resident_bytes(region, bytes), c.most_resident_mib << 20);
    EXPECT_TRUE(all_zero(region, bytes));
    give_back_pooled_region(region, bytes);
    expect_nothing_left();
  }
}

}  // namespace
