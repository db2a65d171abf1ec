// SPDX-License-Identifier: BSD-3-Clause
// Why a pool: MariaDB turns transparent huge pages off for its process, so
// a fresh 64 MiB mapping costs 16,384 page faults (tens of milliseconds)
// in every hash. A reused region has its pages already. Idle regions hold
// zeros only: the caller wipes a region before giving it back.
//
// One mutex guards the slots; it is taken twice per computation, and
// munmap (which takes the process's memory-map lock) runs outside it.
// Takes hand out the newest fit, so under a steady load the same few
// regions circulate and the rest age until they are given back.
#include "engine/block_pool.h"

#include "engine/admission.h"
#include "engine/machine_limits.h"
#ifdef ARGON2ID_UDF_TEST_HOOKS
#include "engine/test_hooks.h"
#endif

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

namespace {

struct Slot {
  void *region = nullptr;  // null: the slot is free
  size_t bytes = 0;
  uint64_t given_back = 0;     // order of the give-backs, for eviction
  uint64_t given_back_ns = 0;  // the pool's clock then, for the idle limit
};

struct Pool {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  Slot slots[pool_most_regions];
  size_t idle_bytes = 0;
  uint64_t give_backs = 0;
  uint64_t clock_offset_ns = 0;  // moved on by a test hook only: 0 in the module
  size_t region_bound = 0;       // 0 until first asked for
};

constinit Pool pool;

// Regions taken out of the pool under its mutex, unmapped after it.
struct Evicted {
  Slot slots[pool_most_regions];
  size_t count = 0;

  void unmap() noexcept {
    for (size_t i = 0; i < count; ++i) munmap(slots[i].region, slots[i].bytes);
  }
};

// The count bound, read from the system the first time (a guarded static
// would need the C++ runtime library, which the module does without). The
// pool's mutex is held.
size_t region_bound_locked() noexcept {
  if (pool.region_bound == 0)
    pool.region_bound = pool_region_bound(machine_limits().cpu.cpus);
  return pool.region_bound;
}

// The pool's mutex is held.
uint64_t pool_clock_ns() noexcept {
  timespec now{};
  // The coarse clock is a few milliseconds behind at most, plenty for a
  // limit of seconds, and costs no system call.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 +
         static_cast<uint64_t>(now.tv_nsec) + pool.clock_offset_ns;
}

void evict(Slot *slot, Evicted *evicted) noexcept {
  evicted->slots[evicted->count++] = *slot;
  pool.idle_bytes -= slot->bytes;
  *slot = Slot{};
}

// Moves every region idle past the limit to `evicted`; the mutex is held.
void evict_stale(Evicted *evicted) noexcept {
  const uint64_t now = pool_clock_ns();
  for (Slot &slot : pool.slots) {
    if (slot.region != nullptr && now - slot.given_back_ns >= pool_idle_nanoseconds)
      evict(&slot, evicted);
  }
}

// The oldest occupied slot; the pool's mutex is held and a slot is occupied.
Slot *oldest_slot() noexcept {
  Slot *oldest = nullptr;
  for (Slot &slot : pool.slots) {
    if (slot.region != nullptr &&
        (oldest == nullptr || slot.given_back < oldest->given_back))
      oldest = &slot;
  }
  return oldest;
}

size_t occupied_slots() noexcept {
  size_t count = 0;
  for (const Slot &slot : pool.slots) count += slot.region != nullptr;
  return count;
}

}  // namespace

size_t pool_idle_regions() noexcept {
  pthread_mutex_lock(&pool.mutex);
  size_t bound = region_bound_locked();
  pthread_mutex_unlock(&pool.mutex);
  return bound;
}

void *take_pooled_region(size_t bytes) noexcept {
  Evicted evicted;
  pthread_mutex_lock(&pool.mutex);
  evict_stale(&evicted);
  Slot *newest = nullptr;
  for (Slot &slot : pool.slots) {
    if (slot.region != nullptr && slot.bytes == bytes &&
        (newest == nullptr || slot.given_back > newest->given_back))
      newest = &slot;
  }
  void *region = nullptr;
  if (newest != nullptr) {
    region = newest->region;
    pool.idle_bytes -= bytes;
    *newest = Slot{};
  }
  pthread_mutex_unlock(&pool.mutex);
  evicted.unmap();
  return region;
}

void give_back_pooled_region(void *region, size_t bytes) noexcept {
  const uint64_t byte_bound = admission_budget();
  if (bytes > byte_bound) {
    munmap(region, bytes);
    return;
  }
  Evicted evicted;
  pthread_mutex_lock(&pool.mutex);
  const size_t bound = region_bound_locked();
  evict_stale(&evicted);
  while (occupied_slots() >= bound || pool.idle_bytes + bytes > byte_bound)
    evict(oldest_slot(), &evicted);
  for (Slot &slot : pool.slots) {
    if (slot.region == nullptr) {
      slot = Slot{region, bytes, ++pool.give_backs, pool_clock_ns()};
      pool.idle_bytes += bytes;
      break;
    }
  }
  pthread_mutex_unlock(&pool.mutex);
  evicted.unmap();
}

void trim_block_pool(size_t bytes) noexcept {
  Evicted evicted;
  pthread_mutex_lock(&pool.mutex);
  while (pool.idle_bytes > bytes) evict(oldest_slot(), &evicted);
  pthread_mutex_unlock(&pool.mutex);
  evicted.unmap();
}

__attribute__((destructor)) void empty_block_pool() noexcept {
  Evicted evicted;
  pthread_mutex_lock(&pool.mutex);
  for (Slot &slot : pool.slots) {
    if (slot.region != nullptr) evict(&slot, &evicted);
  }
  pthread_mutex_unlock(&pool.mutex);
  evicted.unmap();
}

// The tests' build only (engine/test_hooks.h).
#ifdef ARGON2ID_UDF_TEST_HOOKS
test_hooks::PoolIdle test_hooks::block_pool_idle() noexcept {
  pthread_mutex_lock(&pool.mutex);
  PoolIdle idle{occupied_slots(), pool.idle_bytes};
  pthread_mutex_unlock(&pool.mutex);
  return idle;
}

void test_hooks::age_block_pool(uint64_t nanoseconds) noexcept {
  pthread_mutex_lock(&pool.mutex);
  pool.clock_offset_ns += nanoseconds;
  pthread_mutex_unlock(&pool.mutex);
}
#endif
