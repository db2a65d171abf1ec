// SPDX-License-Identifier: BSD-3-Clause
// Why a gate: each computation runs at the speed of one core per thread
// and holds its block memory while it runs. Past one lane thread per CPU the
// hashes only share the cores more finely, each taking longer while its
// memory stays mapped, so a login storm adds memory without adding hashes
// a second. Held back at the gate, the callers hold nothing but a place in
// the queue.
//
// The queue is a list of the waiters' own records, on their stacks, and
// the running computations a list of theirs; one mutex guards both and the
// counts of what is in use. Whoever changes what is free (a computation
// that arrives, ends or stops waiting) grants what fits to the waiters, in
// order, and wakes those and only those: each waiter sleeps on a
// condition and a mutex of its own, so that its polls touch nothing
// shared.
//
// What a waiter is owed: a waiter that lacks slots keeps everyone behind
// it from the slots it needs. The first that lacks only bytes keeps those
// behind it to what leaves it room: the computations admitted after it
// arrived may together hold at most the budget less its bytes, so it
// starts at the latest once the computations that came before it have
// ended, however many small hashes go past it meanwhile. Waiters ask their
// watcher every 50 ms: a stop must come from the connection's own thread,
// which is the one that waits, and each poll is a timer and two context
// switches, which in a storm of hundreds of waiters cost the computations
// CPU time (a quarter of each hash's at 600 waiters polling every 10 ms,
// measured in a virtual machine).
#include "engine/admission.h"
#include "engine/memory_budget.h"
#ifdef ARGON2ID_UDF_TEST_HOOKS
#include "engine/test_hooks.h"
#endif

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Waiter {
  uint32_t slots;
  uint64_t bytes;
  uint64_t ticket;
  Admission *admission;  // filled in and listed as running when granted
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t granted_signal = PTHREAD_COND_INITIALIZER;
  bool granted = false;  // set under both the gate's mutex and its own
  Waiter *next = nullptr;
};

struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  uint32_t total = 0;  // 0 until first asked for
  uint32_t used = 0;
  uint64_t budget = 0;  // 0 until first asked for
  uint64_t bytes_used = 0;
  uint64_t tickets = 0;
  bool logged = false;
  Waiter *first = nullptr;
  Waiter *last = nullptr;
  Admission *running = nullptr;
};

constinit Gate gate;

constexpr long poll_nanoseconds = 50'000'000;

// The limits, read the first time and said once in the server's error
// log; the gate's mutex is held.
void read_limits_locked() noexcept {
  if (gate.total != 0 && gate.budget != 0) return;
  const CpuCount cpu = machine_limits().cpu;
  const MemoryBudget budget = read_memory_budget();
  if (gate.total == 0) gate.total = cpu.cpus;
  if (gate.budget == 0) gate.budget = budget.bytes;
  if (gate.logged) return;
  gate.logged = true;
  char said[192];
  describe_limits(said, sizeof said, cpu, budget);
  std::fprintf(stderr, "%s\n", said);
}

uint32_t total_locked() noexcept {
  read_limits_locked();
  return gate.total;
}

uint64_t budget_locked() noexcept {
  read_limits_locked();
  return gate.budget;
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
    at->next = nullptr;
    return;
  }
}

uint64_t less(uint64_t have, uint64_t taken) noexcept { return have > taken ? have - taken : 0; }

// The bytes that running computations which arrived after `ticket` hold.
uint64_t bytes_admitted_after(uint64_t ticket) noexcept {
  uint64_t bytes = 0;
  for (const Admission *at = gate.running; at != nullptr; at = at->next)
    if (at->ticket > ticket) bytes += at->bytes;
  return bytes;
}

void start_running(Admission *admission) noexcept {
  admission->previous = nullptr;
  admission->next = gate.running;
  if (gate.running != nullptr) gate.running->previous = admission;
  gate.running = admission;
}

void stop_running(Admission *admission) noexcept {
  (admission->previous != nullptr ? admission->previous->next : gate.running) = admission->next;
  if (admission->next != nullptr) admission->next->previous = admission->previous;
}

void grant(Waiter *waiter) noexcept {
  gate.used += waiter->slots;
  gate.bytes_used += waiter->bytes;
  *waiter->admission = Admission{waiter->slots, waiter->bytes,
                                 less(budget_locked(), gate.bytes_used), waiter->ticket};
  start_running(waiter->admission);
  pthread_mutex_lock(&waiter->mutex);
  waiter->granted = true;
  pthread_cond_signal(&waiter->granted_signal);
  pthread_mutex_unlock(&waiter->mutex);
}

// Grants, in queue order, what fits in what is free and owed to no waiter
// ahead, and wakes each waiter granted; the mutex is held.
void grant_waiters() noexcept {
  const uint64_t budget = budget_locked();
  uint64_t free_slots = less(total_locked(), gate.used);
  uint64_t free_bytes = less(budget, gate.bytes_used);
  // What may still go past the first waiter that lacks bytes.
  uint64_t room_past = UINT64_MAX;
  bool passing = false;
  Waiter *previous = nullptr;
  for (Waiter *at = gate.first; at != nullptr && free_slots != 0;) {
    Waiter *next = at->next;
    if (at->slots <= free_slots && at->bytes <= free_bytes && at->bytes <= room_past) {
      free_slots -= at->slots;
      free_bytes -= at->bytes;
      if (passing) room_past -= at->bytes;
      (previous != nullptr ? previous->next : gate.first) = next;
      if (gate.last == at) gate.last = previous;
      at->next = nullptr;
      grant(at);
    } else {
      if (!passing && at->slots <= free_slots) {
        passing = true;
        room_past = less(less(budget, at->bytes), bytes_admitted_after(at->ticket));
      }
      free_slots = less(free_slots, at->slots);
      previous = at;
    }
    at = next;
  }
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

// Waits until `waiter` is granted, or the watcher says stop; neither
// mutex is held. The watcher is asked with the waiter's mutex released; a
// grant that comes meanwhile wins over the stop, which the computation
// then sees at its first question.
bool wait_for_grant(Waiter *waiter, ComputationWatcher *watcher) noexcept {
  pthread_mutex_lock(&waiter->mutex);
  timespec deadline = poll_deadline();
  while (!waiter->granted) {
    const int status = pthread_cond_timedwait(&waiter->granted_signal, &waiter->mutex, &deadline);
    if (waiter->granted || status != ETIMEDOUT) continue;
    deadline = poll_deadline();
    if (watcher == nullptr) continue;
    pthread_mutex_unlock(&waiter->mutex);
    const bool stop = watcher->should_stop();
    if (stop) {
      pthread_mutex_lock(&gate.mutex);
      const bool granted = waiter->granted;
      if (!granted) {
        leave_queue(waiter);
        // What it was owed may now go to those behind it.
        grant_waiters();
      }
      pthread_mutex_unlock(&gate.mutex);
      return granted;
    }
    pthread_mutex_lock(&waiter->mutex);
  }
  pthread_mutex_unlock(&waiter->mutex);
  return true;
}

}  // namespace

void describe_limits(char *text, unsigned long capacity, const CpuCount &cpu,
                     const MemoryBudget &budget) noexcept {
  char size[32] = "unlimited";
  if (budget.bytes != UINT64_MAX) describe_bytes(budget.bytes, size, sizeof size);
  std::snprintf(text, capacity, "argon2id_udf: %u CPU%s (%s), memory budget %s (%s)", cpu.cpus,
                cpu.cpus == 1 ? "" : "s", cpu.source, size, budget.source);
}

bool admit_computation(uint32_t threads, uint64_t bytes, ComputationWatcher *watcher,
                       Admission *admission) noexcept {
  pthread_mutex_lock(&gate.mutex);
  const uint32_t total = total_locked();
  const uint32_t wanted = threads < 1 ? 1 : threads;
  *admission = Admission{};
  Waiter waiter{wanted < total ? wanted : total, bytes, ++gate.tickets, admission};
  enqueue(&waiter);
  grant_waiters();
  const bool waits = !waiter.granted;
  pthread_mutex_unlock(&gate.mutex);
  if (waits && watcher != nullptr) watcher->waiting(true);
  const bool admitted = !waits || wait_for_grant(&waiter, watcher);
  pthread_cond_destroy(&waiter.granted_signal);
  pthread_mutex_destroy(&waiter.mutex);
  if (waits && watcher != nullptr) watcher->waiting(false);
  return admitted;
}

void finish_admission(Admission *admission) noexcept {
  if (admission->slots == 0) return;
  pthread_mutex_lock(&gate.mutex);
  stop_running(admission);
  gate.used -= admission->slots;
  gate.bytes_used -= admission->bytes;
  grant_waiters();
  pthread_mutex_unlock(&gate.mutex);
  *admission = Admission{};
}

uint32_t admission_slots() noexcept {
  pthread_mutex_lock(&gate.mutex);
  const uint32_t total = total_locked();
  pthread_mutex_unlock(&gate.mutex);
  return total;
}

uint64_t admission_budget() noexcept {
  pthread_mutex_lock(&gate.mutex);
  const uint64_t budget = budget_locked();
  pthread_mutex_unlock(&gate.mutex);
  return budget;
}

// The tests' build only (engine/test_hooks.h).
#ifdef ARGON2ID_UDF_TEST_HOOKS
void test_hooks::set_admission_slots(uint32_t slots) noexcept {
  pthread_mutex_lock(&gate.mutex);
  gate.total = slots;
  grant_waiters();
  pthread_mutex_unlock(&gate.mutex);
}

void test_hooks::set_admission_budget(uint64_t bytes) noexcept {
  pthread_mutex_lock(&gate.mutex);
  gate.budget = bytes;
  grant_waiters();
  pthread_mutex_unlock(&gate.mutex);
}

test_hooks::AdmissionState test_hooks::admission_state() noexcept {
  pthread_mutex_lock(&gate.mutex);
  AdmissionState state{total_locked(), gate.used, 0, gate.bytes_used};
  for (Waiter *at = gate.first; at != nullptr; at = at->next) ++state.waiting;
  pthread_mutex_unlock(&gate.mutex);
  return state;
}
#endif
