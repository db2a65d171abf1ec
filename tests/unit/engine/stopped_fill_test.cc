// SPDX-License-Identifier: BSD-3-Clause
// A fill stopped part-way, on as many threads as the test asks for whatever
// the machine has: the wipe zeroes exactly the blocks the fill wrote, the
// calling thread still asks whether to stop while it waits for slow
// helpers, and the progress it reports keeps up with the helpers' lanes.
// Work figures are worked out by hand: 64 a lane for its first blocks, one
// a filled block (a whole segment a lane and slice), one a lane for the
// final sum.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fill_passes.h"
#include "engine/fill_progress.h"
#include "engine/initial_hash.h"
#include "engine/test_watcher.h"

namespace {

// What every word of the memory holds before the fill: a block still
// holding it was never written.
constexpr uint64_t untouched_word = 0x5e5e5e5e5e5e5e5e;

Geometry geometry_of(uint32_t lanes, uint32_t segment_length, uint32_t passes) {
  return Geometry{.lanes = lanes, .lane_length = 4 * segment_length,
                  .segment_length = segment_length, .passes = passes,
                  .block_count = 4 * segment_length * lanes,
                  .version = ARGON2_VERSION_13};
}

// Block memory of a geometry, every word untouched_word.
struct Region {
  explicit Region(const Geometry &shape) : geometry(shape), blocks(shape.block_count) {
    for (Block &block : blocks)
      for (uint64_t &word : block.words) word = untouched_word;
  }

  Block &at(uint32_t lane, uint32_t column) {
    return blocks[static_cast<size_t>(lane) * geometry.lane_length + column];
  }
  bool holds(uint32_t lane, uint32_t column, uint64_t value) {
    for (uint64_t word : at(lane, column).words) {
      if (word != value) return false;
    }
    return true;
  }

  Geometry geometry;
  std::vector<Block> blocks;
};

// The wipe of a stopped computation, from a progress record written by
// hand: each lane's first `zeroed[lane]` columns become zero and the rest
// stay as they were. Seats are noted in any order, by any thread.
TEST(EngineStoppedFill, TheWipeCoversExactlyTheWrittenColumnsOfEachLane) {
  struct Case {
    const char *name;
    FillProgress progress;
    std::vector<std::pair<uint32_t, PartialLane>> partial;  // seat, lane
    std::vector<uint32_t> zeroed;
  };
  using Stage = FillProgress::Stage;
  // 4 lanes of 32 columns, segments of 8.
  const Case cases[] = {
      {"among the first blocks", {.stage = Stage::first_blocks, .first_block_lanes = 3},
       {}, {2, 2, 2, 0}},
      {"first slice, lanes not begun keep their first blocks",
       {.stage = Stage::passes, .pass = 0, .slice = 0, .lanes_taken = 3},
       {{0, {1, 5}}, {4, {2, 0}}}, {8, 5, 2, 2}},
      {"third slice, partial lanes on helpers' seats out of lane order",
       {.stage = Stage::passes, .pass = 0, .slice = 2, .lanes_taken = 4},
       {{3, {3, 1}}, {1, {0, 6}}}, {22, 24, 24, 17}},
      {"second slice, the caller's lane not begun",
       {.stage = Stage::passes, .pass = 0, .slice = 1, .lanes_taken = 1},
       {{2, {0, 0}}}, {8, 8, 8, 8}},
      {"third slice, a pair of lanes left part-way together",
       {.stage = Stage::passes, .pass = 0, .slice = 2, .lanes_taken = 4},
       {{1, {1, 6, 2}}}, {24, 22, 22, 24}},
      {"second slice, a pair and a single lane left part-way, out of lane order",
       {.stage = Stage::passes, .pass = 0, .slice = 1, .lanes_taken = 4},
       {{0, {2, 3, 2}}, {1, {0, 5}}}, {13, 16, 11, 11}},
      {"second pass: every block", {.stage = Stage::passes, .pass = 1, .slice = 0,
                                    .lanes_taken = 1},
       {{0, {0, 3}}}, {32, 32, 32, 32}},
      {"finished", {.stage = Stage::finished}, {}, {32, 32, 32, 32}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Region region(geometry_of(4, 8, 2));
    FillProgress progress = c.progress;
    for (const auto &[seat, lane] : c.partial) progress.partial[seat] = lane;
    wipe_written_blocks(region.blocks.data(), region.geometry, progress);
    for (uint32_t lane = 0; lane < 4; ++lane) {
      for (uint32_t column = 0; column < 32; ++column) {
        const bool zero = column < c.zeroed[lane];
        EXPECT_TRUE(region.holds(lane, column, zero ? 0 : untouched_word))
            << "lane " << lane << " column " << column
            << (zero ? " not wiped" : " wiped, never written");
      }
    }
  }
}

// Runs the first blocks and the passes on `threads` threads with G in
// `compress`, as the engine does; true when every pass was done.
bool fill(Region &region, FillPlan plan, ComputationWatcher *watcher,
          FillProgress *progress, CompressFunction compress = compress_portable) {
  const uint8_t h0[initial_hash_bytes] = {1, 2, 3};
  WorkMeter meter(watcher, region.geometry);
  if (fill_first_blocks(region.blocks.data(), region.geometry, h0, &meter,
                        progress) != ARGON2_OK)
    return false;
  const FillJob job{region.blocks.data(), region.geometry, compress};
  return fill_passes(job, plan, &meter, progress);
}

// Real fills stopped at the watcher's n-th question: what the wipe zeroes
// is exactly what the fill wrote (a written block no longer holds the
// untouched pattern), on one thread and with helpers, one lane at a time or
// runs of lanes interleaved. Ranges of 1,024 blocks over a run's lanes, so
// a segment of 1,536 can be left part-way. With helpers the calling thread
// fills fewer blocks and asks less often, so those fills have passes
// enough to be stopped somewhere.
TEST(EngineStoppedFill, AStoppedFillWipesExactlyWhatItWrote) {
  struct Case {
    const char *name;
    uint32_t lanes;
    FillPlan plan;
    int stop_at;
    int stopped_pass;  // -1: wherever the helpers got to
  };
  const Case cases[] = {
      {"one thread, first slice, lanes not begun", 6, {1, 1}, 1, 0},
      {"one thread, a lane left part-way", 6, {1, 1}, 2, 0},
      {"one thread, later in the first pass", 6, {1, 1}, 9, 0},
      {"one thread, second pass", 6, {1, 1}, 25, 1},
      {"one thread, third pass", 6, {1, 1}, 40, 2},
      {"three threads", 6, {3, 1}, 2, -1},
      {"six threads", 6, {6, 1}, 3, -1},
      {"more threads than lanes", 3, {8, 1}, 2, -1},
      {"more lanes than threads", 12, {4, 1}, 4, -1},
      {"one thread, pairs, a pair left part-way", 6, {1, 2}, 2, 0},
      {"one thread, pairs, in the data-dependent slices", 6, {1, 2}, 10, 0},
      {"one thread, pairs, second pass", 6, {1, 2}, 25, 1},
      {"one thread, runs of four, the last run of two", 6, {1, 4}, 8, 0},
      {"pairs on three threads", 6, {3, 2}, 2, -1},
      {"runs of three on two threads, the last run short", 7, {2, 3}, 3, -1},
      {"more lanes than threads, pairs", 12, {4, 2}, 4, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Region region(geometry_of(c.lanes, 1536, c.plan.threads == 1 ? 3 : 1000));
    TestWatcher watcher(c.stop_at);
    FillProgress progress;
    ASSERT_FALSE(fill(region, c.plan, &watcher, &progress));
    ASSERT_EQ(progress.stage, FillProgress::Stage::passes);
    if (c.stopped_pass >= 0) {
      EXPECT_EQ(progress.pass, static_cast<uint32_t>(c.stopped_pass));
    }
    std::vector<bool> written(region.blocks.size());
    for (size_t i = 0; i < written.size(); ++i)
      written[i] = !region.holds(static_cast<uint32_t>(i / region.geometry.lane_length),
                                 static_cast<uint32_t>(i % region.geometry.lane_length),
                                 untouched_word);
    wipe_written_blocks(region.blocks.data(), region.geometry, progress);
    size_t unwiped = 0, wiped_unwritten = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      const uint32_t lane = static_cast<uint32_t>(i / region.geometry.lane_length);
      const uint32_t column = static_cast<uint32_t>(i % region.geometry.lane_length);
      if (written[i])
        unwiped += !region.holds(lane, column, 0);
      else
        wiped_unwritten += !region.holds(lane, column, untouched_word);
    }
    EXPECT_EQ(unwiped, 0u) << "written blocks left unwiped";
    EXPECT_EQ(wiped_unwritten, 0u) << "blocks wiped that were never written";
  }
}

// G for the tests below: the portable form, slow on purpose, ten times as
// slow on the helpers as on the calling thread (which is slowed too, so
// that a helper slow to wake still finds a lane of the slice left), counting
// the blocks of the memory it finished (address blocks are not in it).
thread_local bool on_calling_thread = false;
std::atomic<uint64_t> blocks_finished{0};
const Block *memory_begin = nullptr;
const Block *memory_end = nullptr;

uint64_t slow_helpers_compress(Block *out, const Block *x, const Block *y,
                               bool xor_into, const ReferenceRule *next) noexcept {
  const timespec pause{0, on_calling_thread ? 500'000 : 5'000'000};
  nanosleep(&pause, nullptr);
  const uint64_t first_word = compress_portable(out, x, y, xor_into, next);
  if (out >= memory_begin && out < memory_end) ++blocks_finished;
  return first_word;
}

class EngineSlowHelpers : public testing::Test {
 protected:
  void SetUp() override {
    on_calling_thread = true;
    blocks_finished = 0;
  }
  void TearDown() override { on_calling_thread = false; }

  static void watch(const Region &region) {
    memory_begin = region.blocks.data();
    memory_end = region.blocks.data() + region.blocks.size();
  }
};

// The calling thread ends its own lanes of a slice long before the slow
// helpers end theirs, and asks whether to stop while it waits: a stop asked
// for at the first question ends the fill in the first few slices, not
// after the 2,048 blocks of its own it would otherwise fill before asking
// (512 slices of 4, in the 128th pass).
TEST_F(EngineSlowHelpers, TheCallerAsksWhileItWaitsForItsHelpers) {
  Region region(geometry_of(2, 4, 1000));
  watch(region);
  TestWatcher watcher(1);
  FillProgress progress;
  EXPECT_FALSE(fill(region, FillPlan{2, 1}, &watcher, &progress, slow_helpers_compress));
  EXPECT_EQ(watcher.questions(), 1);
  EXPECT_LE(progress.pass, 1u);
}

// Records each report with the blocks finished by then. Before any block
// of slice k is finished, slices 0 .. k-1 are done, every helper's lanes
// included, so the report says at least the work before slice k; and it
// cannot say more than the work up to the end of slice k.
class BlockCountingWatcher final : public ComputationWatcher {
 public:
  struct Report {
    uint64_t done;
    uint64_t total;
    uint64_t blocks;
  };
  bool should_stop() noexcept override { return false; }
  void work_done(uint64_t done, uint64_t total) noexcept override {
    reports.push_back({done, total, blocks_finished.load()});
  }
  std::vector<Report> reports;
};

// p = 4 on four threads, or in pairs on two, segments of 4 blocks, 2
// passes: the first blocks are 4 x 64 = 256, each slice 4 x 4 = 16, the
// final sum 4, so the whole work is 256 + 8 x 16 + 4 = 388. Slice 0 of the
// first pass finishes 4 x 2 blocks (columns 0 and 1 come from H0), each
// later slice 16.
TEST_F(EngineSlowHelpers, ProgressCountsTheHelpersLanes) {
  for (const FillPlan plan : {FillPlan{4, 1}, FillPlan{2, 2}}) {
  SCOPED_TRACE(testing::Message() << plan.threads << " threads, runs of "
                                  << plan.lanes_per_thread);
  blocks_finished = 0;
  Region region(geometry_of(4, 4, 2));
  watch(region);
  BlockCountingWatcher watcher;
  FillProgress progress;
  ASSERT_TRUE(fill(region, plan, &watcher, &progress, slow_helpers_compress));
  ASSERT_FALSE(watcher.reports.empty()) << "the caller never waited";
  uint64_t earlier = 0;
  bool waited_after_the_first_slice = false;
  for (const BlockCountingWatcher::Report &report : watcher.reports) {
    SCOPED_TRACE("reported " + std::to_string(report.done) + " with " +
                 std::to_string(report.blocks) + " blocks finished");
    EXPECT_EQ(report.total, 388u);
    EXPECT_GE(report.done, earlier);
    earlier = report.done;
    // The slice of the newest finished block: 0 for the first 8 blocks.
    const uint64_t slice = report.blocks <= 8 ? 0 : 1 + (report.blocks - 9) / 16;
    waited_after_the_first_slice |= slice >= 1;
    EXPECT_GE(report.done, 256 + 16 * slice);
    EXPECT_LE(report.done, 256 + 16 * (slice + 1));
  }
  EXPECT_TRUE(waited_after_the_first_slice);
  }
}

}  // namespace
