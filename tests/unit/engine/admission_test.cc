// SPDX-License-Identifier: BSD-3-Clause
// The admission gate: computations take a slot for each thread they run on
// (a pair of lanes a thread, at most the slots in all), wait in
// arrival order (a small one never takes the slots of a large one ahead of
// it, and its bytes only when that leaves the large one room), are woken
// one by one as they can go, run on as many threads as they have slots, and a
// stop while waiting ends the wait with nothing mapped. The slots are set by the test, so nothing
// depends on the runner's CPUs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/admission.h"
#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"
#include "engine/test_hooks.h"
#include "engine/test_watcher.h"

namespace {

std::atomic<int> starts{0};

// Holds its computation at its first question once it computes (a
// computation of 64 MiB is asked many times) until released, and notes
// when its computation began (its first report) and whether it waited.
class HoldingWatcher final : public ComputationWatcher {
 public:
  explicit HoldingWatcher(bool hold) : released_(!hold) {}

  bool should_stop() noexcept override {
    if (started_ >= 0) {
      while (!released_) usleep(1000);
    }
    return false;
  }
  void work_done(uint64_t, uint64_t) noexcept override {
    if (started_ < 0) started_ = starts++;
  }
  void waiting(bool now) noexcept override { waited_ = waited_ || now; }

  void release() { released_ = true; }
  bool computing() const { return started_ >= 0; }
  int started() const { return started_; }
  bool waited() const { return waited_; }

 private:
  std::atomic<bool> released_;
  std::atomic<int> started_{-1};
  std::atomic<bool> waited_{false};
};

// Says stop once 600 ms have passed since its first question, and counts
// the questions.
class PatientWatcher final : public ComputationWatcher {
 public:
  bool should_stop() noexcept override {
    const auto now = std::chrono::steady_clock::now();
    if (questions++ == 0) first = now;
    return now - first >= std::chrono::milliseconds(600);
  }
  int questions = 0;

 private:
  std::chrono::steady_clock::time_point first;
};

// Up to 30 s, then the test fails rather than hangs.
bool wait_until(auto condition) {
  for (int i = 0; i < 30000; ++i) {
    if (condition()) return true;
    usleep(1000);
  }
  ADD_FAILURE() << "timed out";
  return false;
}

class EngineAdmission : public testing::Test {
 protected:
  void SetUp() override {
    test_hooks::set_admission_slots(4);
    starts = 0;
    probe::reset();
  }
  void TearDown() override {
    test_hooks::set_admission_slots(0);
    empty_block_pool();
  }
};

// Four slots: a holder of all four (p=8, in pairs), then p=1, p=8, p=1 in
// that order. Once the holder ends, the p=1 runs; the p=8 waits for it
// alone; the last p=1, which would fit beside the first, waits behind the
// p=8.
TEST_F(EngineAdmission, ComputationsRunInArrivalOrderAndTakeTheirLanesInSlots) {
  HoldingWatcher holder(true);
  std::thread holding([&] {
    EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 65536, .lanes = 8}, FormOfG::fastest, &holder)
                  .status,
              ARGON2_OK);
  });
  wait_until([&] { return holder.computing(); });
  EXPECT_EQ(test_hooks::admission_state().used, 4u);

  const EngineRecord records[] = {EngineRecord{.m_cost = 4096, .lanes = 1},
                                  EngineRecord{.m_cost = 256, .lanes = 8},
                                  EngineRecord{.m_cost = 256, .lanes = 1}};
  HoldingWatcher watchers[] = {HoldingWatcher(false), HoldingWatcher(false),
                               HoldingWatcher(false)};
  std::vector<std::thread> waiting;
  for (uint32_t i = 0; i < 3; ++i) {
    waiting.emplace_back([&, i] {
      TagResult computed = engine_tag(records[i], FormOfG::fastest, &watchers[i]);
      EXPECT_EQ(computed.tag, libargon2_tag(records[i]).tag);
    });
    wait_until([&] { return test_hooks::admission_state().waiting == i + 1; });
  }
  holder.release();
  holding.join();
  for (std::thread &thread : waiting) thread.join();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(watchers[i].waited()) << i;
    EXPECT_EQ(watchers[i].started(), static_cast<int>(i + 1)) << i;
  }
  EXPECT_EQ(test_hooks::admission_state().used, 0u);
}

// The slots are the threads: 8 lanes on 4 slots start 3 helpers besides
// the caller, on 2 slots one, on 1 none.
TEST_F(EngineAdmission, AComputationRunsOnAsManyThreadsAsItHasSlots) {
  for (uint32_t slots : {4u, 2u, 1u}) {
    SCOPED_TRACE(testing::Message() << slots << " slots");
    test_hooks::set_admission_slots(slots);
    probe::reset();
    EngineRecord record{.m_cost = 512, .t_cost = 2, .lanes = 8};
    EXPECT_EQ(engine_tag(record, FormOfG::fastest).tag, libargon2_tag(record).tag);
    EXPECT_EQ(probe::threads_started(), static_cast<int>(slots - 1));
  }
}

// A hand-off wakes the one waiter that can go, at once: eight tiny
// computations queued behind a holder of the only slot are each woken
// once (a wake-up for every waiter at every hand-off would be 36 or more;
// one found at the 50 ms poll, none).
TEST_F(EngineAdmission, AHandOffWakesOnlyTheWaiterGranted) {
  test_hooks::set_admission_slots(1);
  HoldingWatcher holder(true);
  std::thread holding([&] {
    EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 4096}, FormOfG::fastest, &holder).status,
              ARGON2_OK);
  });
  wait_until([&] { return holder.computing(); });
  constexpr uint32_t waiters = 8;
  std::vector<std::thread> waiting;
  for (uint32_t i = 0; i < waiters; ++i) {
    waiting.emplace_back([] {
      EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 8}, FormOfG::fastest).status, ARGON2_OK);
    });
    wait_until([&] { return test_hooks::admission_state().waiting == i + 1; });
  }
  probe::reset();
  holder.release();
  holding.join();
  for (std::thread &thread : waiting) thread.join();
  EXPECT_GE(probe::waits_woken(), static_cast<int>(waiters / 2));
  EXPECT_LE(probe::waits_woken(), static_cast<int>(waiters + 2));
}

// 100 MiB: a 48 MiB holder, then a 64 MiB computation that waits for
// bytes. A 32 MiB one that comes next goes past it, since it leaves it room
// (100 - 64); a 16 MiB one after it waits although it fits in what is
// free, since the two passing it would leave too little. Once the holder
// ends, the 64 MiB one starts while the 32 MiB one still runs.
TEST_F(EngineAdmission, AWaiterForBytesIsPassedOnlyByWhatLeavesItRoom) {
  constexpr uint64_t mib = uint64_t{1} << 20;
  test_hooks::set_admission_budget(100 * mib);
  const EngineRecord held{.m_cost = 49152}, large{.m_cost = 65536}, passing{.m_cost = 32768},
      small{.m_cost = 16384};
  HoldingWatcher holder(true), large_watcher(false), passer(true), small_watcher(false);
  std::vector<std::thread> threads;
  auto start = [&](const EngineRecord &record, HoldingWatcher &watcher) {
    threads.emplace_back([&record, &watcher] {
      EXPECT_EQ(engine_tag(record, FormOfG::fastest, &watcher).tag, libargon2_tag(record).tag);
    });
  };
  start(held, holder);
  wait_until([&] { return holder.computing(); });
  start(large, large_watcher);
  wait_until([&] { return test_hooks::admission_state().waiting == 1; });
  start(passing, passer);
  wait_until([&] { return passer.computing(); });
  EXPECT_FALSE(passer.waited());
  start(small, small_watcher);
  wait_until([&] { return test_hooks::admission_state().waiting == 2; });
  EXPECT_EQ(test_hooks::admission_state().bytes_used, 80 * mib) << "20 MiB free, but owed";
  holder.release();
  wait_until([&] { return large_watcher.computing(); });
  EXPECT_FALSE(small_watcher.computing());
  passer.release();
  for (std::thread &thread : threads) thread.join();
  EXPECT_TRUE(small_watcher.waited());
  EXPECT_EQ(test_hooks::admission_state().bytes_used, 0u);
  test_hooks::set_admission_budget(0);
}

// A stop while waiting: the computation ends without mapping its memory,
// leaves the queue, and the holder behind which it waited is unaffected.
TEST_F(EngineAdmission, AStopWhileWaitingEndsTheWaitWithNothingMapped) {
  HoldingWatcher holder(true);
  EngineRecord held{.m_cost = 65536, .lanes = 8};  // all four slots
  std::thread holding([&] {
    EXPECT_EQ(engine_tag(held, FormOfG::fastest, &holder).tag, libargon2_tag(held).tag);
  });
  wait_until([&] { return holder.computing(); });
  const size_t mappings = probe::mapping_count();
  TestWatcher stopping(1);
  EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest, &stopping).status,
            engine_stopped);
  EXPECT_EQ(stopping.questions(), 1);
  EXPECT_TRUE(stopping.reports().empty()) << "no progress before it computes";
  EXPECT_EQ(probe::mapping_count(), mappings);
  EXPECT_EQ(test_hooks::admission_state().waiting, 0u);

  // Asked about every 50 ms while it waits: a stop said after 600 ms is
  // heard after about a dozen questions, neither thousands (a busy loop)
  // nor none (a poll of a second or more).
  PatientWatcher patient;
  EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest, &patient).status,
            engine_stopped);
  EXPECT_GE(patient.questions, 3);
  EXPECT_LE(patient.questions, 300);
  holder.release();
  holding.join();
  EXPECT_EQ(test_hooks::admission_state().used, 0u);
}

}  // namespace
