// SPDX-License-Identifier: BSD-3-Clause
// Why a gate: each computation runs at the speed of one core per thread
// and holds its block memory while it runs. Past one lane thread per CPU the
// hashes only share the cores more finely, each taking longer while its
// memory stays mapped, so a login storm adds memory without adding hashes
// a second. Held back at the gate, the callers hold nothing but a place in
// the queue.
//
// The queue is a list of the waiters' own records, on their stacks; one
// mutex guards it and the count of free slots. Only the first waiter may
// take slots, so a large computation is not passed by a stream of small
// ones. Waiters poll their watcher every 10 ms: a stop must come from the
// connection's own thread, which is the one that waits.
#include "engine/admission.h"
#include "engine/admission_testing.h"
#include "engine/memory_budget.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct Waiter {
  uint32_t slots;
  uint64_t bytes;
  Waiter *next;
};

struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  uint32_t total = 0;  // 0 until first asked for
  uint32_t used = 0;
  uint64_t budget = 0;  // 0 until first asked for
  uint64_t bytes_used = 0;
  Waiter *first = nullptr;
  Waiter *last = nullptr;
};

constinit Gate gate;

constexpr long poll_nanoseconds = 10'000'000;

// Read from the system the first time; the gate's mutex is held.
uint32_t total_locked() noexcept {
  if (gate.total == 0) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    gate.total = online < 1 ? 1 : static_cast<uint32_t>(online);
  }
  return gate.total;
}

void enqueue(Waiter *waiter) noexcept {
  if (gate.last != nullptr)
    gate.last->next = waiter;
  else
    gate.first = waiter;
  gate.last = waiter;
}

void leave_queue(Waiter *waiter) noexcept {
  Waiter *previous = nullptr;
  for (Waiter *at = gate.first; at != nullptr; previous = at, at = at->next) {
    if (at != waiter) continue;
    (previous != nullptr ? previous->next : gate.first) = at->next;
    if (gate.last == at) gate.last = previous;
    return;
  }
}

// The budget, read the first time; the gate's mutex is held.
uint64_t budget_locked() noexcept {
  if (gate.budget == 0) gate.budget = read_memory_budget();
  return gate.budget;
}

// First in the queue, with slots free, and its bytes within the budget
// unless nothing else runs.
bool fits_first(const Waiter *waiter) noexcept {
  if (gate.first != waiter || gate.used + waiter->slots > gate.total) return false;
  const uint64_t budget = budget_locked();
  return gate.used == 0 ||
         (gate.bytes_used <= budget && waiter->bytes <= budget - gate.bytes_used);
}

timespec poll_deadline() noexcept {
  timespec when{};
  clock_gettime(CLOCK_REALTIME, &when);
  when.tv_nsec += poll_nanoseconds;
  if (when.tv_nsec >= 1'000'000'000) {
    when.tv_nsec -= 1'000'000'000;
    ++when.tv_sec;
  }
  return when;
}

// Waits until `waiter` is first and fits, or the watcher says stop; the
// mutex is held. The deadline is kept across wake-ups, so that a stream of
// computations finishing elsewhere cannot put the watcher's question off.
// It is asked with the mutex released.
bool wait_for_turn(Waiter *waiter, ComputationWatcher *watcher) noexcept {
  timespec deadline = poll_deadline();
  while (!fits_first(waiter)) {
    int status = pthread_cond_timedwait(&gate.changed, &gate.mutex, &deadline);
    if (status != ETIMEDOUT || fits_first(waiter)) continue;
    deadline = poll_deadline();
    if (watcher == nullptr) continue;
    pthread_mutex_unlock(&gate.mutex);
    bool stop = watcher->should_stop();
    pthread_mutex_lock(&gate.mutex);
    if (stop) return false;
  }
  return true;
}

}  // namespace

bool admit_computation(uint32_t threads, uint64_t bytes, ComputationWatcher *watcher,
                       Admission *admission) noexcept {
  pthread_mutex_lock(&gate.mutex);
  const uint32_t total = total_locked();
  const uint32_t wanted = threads < 1 ? 1 : threads;
  Waiter waiter{wanted < total ? wanted : total, bytes, nullptr};
  enqueue(&waiter);
  // Once first and fitting, a waiter keeps fitting: only the first takes
  // slots or bytes, the others only give them back.
  const bool waits = !fits_first(&waiter);
  if (waits && watcher != nullptr) {
    pthread_mutex_unlock(&gate.mutex);
    watcher->waiting(true);
    pthread_mutex_lock(&gate.mutex);
  }
  const bool admitted = !waits || wait_for_turn(&waiter, watcher);
  leave_queue(&waiter);
  *admission = Admission{};
  if (admitted) {
    gate.used += waiter.slots;
    gate.bytes_used += bytes;
    const uint64_t budget = budget_locked();
    *admission = Admission{waiter.slots, bytes,
                           gate.bytes_used < budget ? budget - gate.bytes_used : 0};
  }
  // The next waiter is now first: it may fit.
  pthread_cond_broadcast(&gate.changed);
  pthread_mutex_unlock(&gate.mutex);
  if (waits && watcher != nullptr) watcher->waiting(false);
  return admitted;
}

void finish_admission(Admission *admission) noexcept {
  if (admission->slots == 0) return;
  pthread_mutex_lock(&gate.mutex);
  gate.used -= admission->slots;
  gate.bytes_used -= admission->bytes;
  pthread_cond_broadcast(&gate.changed);
  pthread_mutex_unlock(&gate.mutex);
  *admission = Admission{};
}

uint32_t admission_slots() noexcept {
  pthread_mutex_lock(&gate.mutex);
  uint32_t total = total_locked();
  pthread_mutex_unlock(&gate.mutex);
  return total;
}

uint64_t admission_budget() noexcept {
  pthread_mutex_lock(&gate.mutex);
  uint64_t budget = budget_locked();
  pthread_mutex_unlock(&gate.mutex);
  return budget;
}

void set_admission_slots(uint32_t slots) noexcept {
  pthread_mutex_lock(&gate.mutex);
  gate.total = slots;
  pthread_cond_broadcast(&gate.changed);
  pthread_mutex_unlock(&gate.mutex);
}

void set_admission_budget(uint64_t bytes) noexcept {
  pthread_mutex_lock(&gate.mutex);
  gate.budget = bytes;
  pthread_cond_broadcast(&gate.changed);
  pthread_mutex_unlock(&gate.mutex);
}

AdmissionState admission_state() noexcept {
  pthread_mutex_lock(&gate.mutex);
  AdmissionState state{total_locked(), gate.used, 0, gate.bytes_used};
  for (Waiter *at = gate.first; at != nullptr; at = at->next) ++state.waiting;
  pthread_mutex_unlock(&gate.mutex);
  return state;
}
