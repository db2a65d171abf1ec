// SPDX-License-Identifier: BSD-3-Clause
// Lanes are handed out from a shared counter, a run of consecutive lanes
// at a time, so nothing depends on how many helpers exist. A slice is a
// generation: the caller opens it, every helper (and the caller) takes
// runs of lanes until none is left, and the caller waits until each helper
// has reported the slice done. Between the generations the mutex, or the
// release and acquire of the generation and busy counts, orders every
// block written in one slice before any read of it in the next.
//
// Why the waits spin first: a slice of a default p=4 hash lasts about two
// milliseconds (a pair of lanes a thread), and waking a thread from a
// condition variable takes tens of microseconds or more on a busy machine,
// paid at each of the twelve slice boundaries by every helper and then by
// the caller. Both sides watch their counter before they sleep, for about
// a slice's worth, so that the usual gap between the lanes of a slice
// (hundreds of microseconds on a shared machine) costs no wake-up at all.
// After the first short while a watching thread also yields the CPU now
// and then, so that on a machine with more work than cores the watch takes
// little from others.
#include "engine/fill_passes.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// Blocks filled between two looks at the stop flag (and, on the calling
// thread, at the work meter), over all the lanes of a run. A range's
// columns are a multiple of addresses_per_block, so a range never repeats
// address generation.
constexpr uint32_t blocks_per_range = 1024;
constexpr size_t helper_stack_bytes = size_t{256} << 10;
constexpr long wait_slice_ns = 2'000'000;
// How long a thread watches for the next slice, or for the helpers' end of
// this one, before it sleeps, and after how long of it the thread starts
// yielding.
constexpr uint64_t watch_ns = 2'000'000;
constexpr uint64_t watch_before_yielding_ns = 100'000;

struct SliceCoordinator {
  const FillJob *job;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t opened;
  pthread_cond_t finished;
  // Written under the mutex; also read without it by the spinning waits.
  std::atomic<uint64_t> generation{0};
  std::atomic<uint32_t> helpers_busy{0};
  std::atomic<bool> closing{false};
  uint32_t pass = 0;
  uint32_t slice = 0;
  uint32_t lanes_per_run = 1;
  std::atomic<uint32_t> next_lane{0};
  std::atomic<bool> stop{false};
  // Seat 0 is the calling thread's; helpers take theirs as they start.
  std::atomic<uint32_t> next_seat{1};
  // Where each thread notes the lane it left part-way when the fill stops.
  FillProgress *progress;
};

// Columns of each lane of a run of `lanes` between two looks.
uint32_t range_columns(uint32_t lanes) noexcept {
  const uint32_t columns = blocks_per_range / lanes / addresses_per_block * addresses_per_block;
  return columns > addresses_per_block ? columns : addresses_per_block;
}

// Takes runs of lanes of the open slice until none is left or the fill
// stops; a run left part-way is noted on the thread's seat, for the wipe.
void fill_lanes(SliceCoordinator *board, uint32_t seat, WorkMeter *meter) noexcept {
  const FillJob &job = *board->job;
  const uint32_t length = job.geometry.segment_length;
  const uint32_t lanes = job.geometry.lanes;
  for (;;) {
    uint32_t lane = board->next_lane.fetch_add(board->lanes_per_run, std::memory_order_relaxed);
    if (lane >= lanes) return;
    const uint32_t count = lanes - lane < board->lanes_per_run ? lanes - lane
                                                               : board->lanes_per_run;
    const uint32_t step = range_columns(count);
    SegmentPosition position{board->pass, lane, board->slice};
    for (uint32_t begin = 0; begin < length; begin += step) {
      if (board->stop.load(std::memory_order_relaxed)) {
        board->progress->partial[seat] = PartialLane{lane, begin, count};
        return;
      }
      uint32_t end = length - begin > step ? begin + step : length;
      fill_segments(job, position, count, begin, end);
      if (meter != nullptr && meter->stop_after(count * (end - begin)))
        board->stop.store(true, std::memory_order_relaxed);
    }
  }
}

uint64_t monotonic_ns() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 +
         static_cast<uint64_t>(now.tv_nsec);
}

// Tells the core that this is a wait loop (cheaper for its sibling
// hyperthread and for leaving the loop).
inline void relax_cpu() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Watches `done` for up to watch_ns; true once it holds.
template <typename Done>
bool spin_until(Done done) noexcept {
  uint64_t start = 0;
  for (uint32_t round = 0;; ++round) {
    if (done()) return true;
    // The clock only every 64 rounds: a look at a shared line is cheaper.
    if (round % 64 == 0) {
      const uint64_t now = monotonic_ns();
      if (start == 0) start = now;
      const uint64_t watched = now - start;
      if (watched >= watch_ns) return false;
      if (watched >= watch_before_yielding_ns) sched_yield();
    }
    relax_cpu();
  }
}

void *helper_main(void *argument) noexcept {
  auto *board = static_cast<SliceCoordinator *>(argument);
  const uint32_t seat = board->next_seat.fetch_add(1, std::memory_order_relaxed);
  uint64_t seen = 0;
  auto opened_or_closing = [&] {
    return board->generation.load(std::memory_order_acquire) != seen ||
           board->closing.load(std::memory_order_acquire);
  };
  for (;;) {
    if (!spin_until(opened_or_closing)) {
      pthread_mutex_lock(&board->mutex);
      while (!opened_or_closing()) pthread_cond_wait(&board->opened, &board->mutex);
      pthread_mutex_unlock(&board->mutex);
    }
    if (board->closing.load(std::memory_order_acquire)) break;
    seen = board->generation.load(std::memory_order_acquire);
    fill_lanes(board, seat, nullptr);
    // Under the mutex, so that a caller about to sleep on `finished` cannot
    // miss the signal.
    pthread_mutex_lock(&board->mutex);
    if (board->helpers_busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
      pthread_cond_signal(&board->finished);
    pthread_mutex_unlock(&board->mutex);
  }
  return nullptr;
}

timespec after_ns(long nanoseconds) noexcept {
  timespec when{};
  clock_gettime(CLOCK_MONOTONIC, &when);
  when.tv_nsec += nanoseconds;
  if (when.tv_nsec >= 1'000'000'000) {
    when.tv_sec += 1;
    when.tv_nsec -= 1'000'000'000;
  }
  return when;
}

// Runs one slice with `helpers` helper threads; the caller fills lanes too,
// then waits for the helpers, still asking the meter every few
// milliseconds.
void run_slice(SliceCoordinator *board, uint32_t helpers, uint32_t pass,
               uint32_t slice, WorkMeter *meter) noexcept {
  pthread_mutex_lock(&board->mutex);
  board->pass = pass;
  board->slice = slice;
  board->next_lane.store(0, std::memory_order_relaxed);
  board->helpers_busy.store(helpers, std::memory_order_relaxed);
  // The release that a spinning helper's acquire of the generation pairs
  // with: the slice's coordinates and every block of earlier slices.
  board->generation.fetch_add(1, std::memory_order_release);
  pthread_cond_broadcast(&board->opened);
  pthread_mutex_unlock(&board->mutex);

  fill_lanes(board, 0, meter);

  auto helpers_done = [&] {
    return board->helpers_busy.load(std::memory_order_acquire) == 0;
  };
  if (spin_until(helpers_done)) return;
  pthread_mutex_lock(&board->mutex);
  while (!helpers_done()) {
    timespec deadline = after_ns(wait_slice_ns);
    if (pthread_cond_timedwait(&board->finished, &board->mutex, &deadline) ==
            ETIMEDOUT &&
        meter->stop_now())
      board->stop.store(true, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&board->mutex);
}

bool init_conditions(SliceCoordinator *board) noexcept {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return false;
  bool ok = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
            pthread_cond_init(&board->opened, nullptr) == 0;
  if (ok && pthread_cond_init(&board->finished, &attributes) != 0) {
    pthread_cond_destroy(&board->opened);
    ok = false;
  }
  pthread_condattr_destroy(&attributes);
  return ok;
}

// Starts up to `wanted` helpers; stops at the first that cannot be started.
uint32_t start_helpers(SliceCoordinator *board, pthread_t *ids,
                       uint32_t wanted) noexcept {
  pthread_attr_t attributes;
  if (wanted == 0 || pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, helper_stack_bytes);
  uint32_t started = 0;
  while (started < wanted &&
         pthread_create(&ids[started], &attributes, helper_main, board) == 0)
    ++started;
  pthread_attr_destroy(&attributes);
  return started;
}

void stop_helpers(SliceCoordinator *board, const pthread_t *ids,
                  uint32_t helpers) noexcept {
  pthread_mutex_lock(&board->mutex);
  board->closing.store(true, std::memory_order_release);
  pthread_cond_broadcast(&board->opened);
  pthread_mutex_unlock(&board->mutex);
  for (uint32_t i = 0; i < helpers; ++i) pthread_join(ids[i], nullptr);
}

// Where the fill stopped, from the board once every thread is done.
void note_stop(const SliceCoordinator &board, uint32_t lanes, FillProgress *progress) noexcept {
  progress->stage = FillProgress::Stage::passes;
  progress->pass = board.pass;
  progress->slice = board.slice;
  uint32_t taken = board.next_lane.load(std::memory_order_relaxed);
  progress->lanes_taken = taken < lanes ? taken : lanes;
}

}  // namespace

bool fill_passes(const FillJob &job, FillPlan plan, WorkMeter *meter,
                 FillProgress *progress) noexcept {
  constexpr uint32_t most_helpers = most_filling_threads - 1;
  const uint32_t threads = plan.threads;
  SliceCoordinator board;
  board.job = &job;
  board.progress = progress;
  board.lanes_per_run = plan.lanes_per_thread < 1 ? 1
                        : plan.lanes_per_thread > most_interleaved_lanes
                            ? most_interleaved_lanes
                            : plan.lanes_per_thread;
  pthread_t ids[most_helpers];
  uint32_t helpers = 0;
  bool conditions = init_conditions(&board);
  if (conditions) {
    uint32_t wanted = threads > 1 ? threads - 1 : 0;
    helpers = start_helpers(&board, ids, wanted < most_helpers ? wanted : most_helpers);
  }

  for (uint32_t pass = 0; pass < job.geometry.passes; ++pass) {
    for (uint32_t slice = 0; slice < slices_per_pass; ++slice) {
      if (conditions) {
        run_slice(&board, helpers, pass, slice, meter);
      } else {
        board.pass = pass;
        board.slice = slice;
        board.next_lane.store(0, std::memory_order_relaxed);
        fill_lanes(&board, 0, meter);
      }
      if (board.stop.load(std::memory_order_relaxed)) break;
      // Helpers' lanes are not in the calling thread's count.
      meter->reach(WorkMeter::work_before_slice(
          job.geometry, uint64_t{pass} * slices_per_pass + slice + 1));
    }
    if (board.stop.load(std::memory_order_relaxed)) break;
  }

  if (conditions) {
    stop_helpers(&board, ids, helpers);
    pthread_cond_destroy(&board.opened);
    pthread_cond_destroy(&board.finished);
  }
  pthread_mutex_destroy(&board.mutex);
  if (board.stop.load(std::memory_order_relaxed)) {
    note_stop(board, job.geometry.lanes, progress);
    return false;
  }
  progress->stage = FillProgress::Stage::finished;
  return true;
}
