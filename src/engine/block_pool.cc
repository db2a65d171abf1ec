// Why a pool: MariaDB turns transparent huge pages off for its process, so
// a fresh 64 MiB mapping costs 16,384 page faults (tens of milliseconds)
// in every hash. A reused region has its pages already. Idle regions hold
// zeros only: the caller wipes a region before giving it back.
//
// One mutex guards a few slots; it is taken twice per computation, and
// munmap (which takes the process's memory-map lock) runs outside it.
#include "engine/block_pool.h"
#include "engine/block_pool_testing.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>

namespace {

struct Slot {
  void *region = nullptr;  // null: the slot is free
  size_t bytes = 0;
  uint64_t given_back = 0;  // order of the give-backs, for eviction
};

struct Pool {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  Slot slots[pool_idle_regions];
  size_t idle_bytes = 0;
  uint64_t give_backs = 0;
};

constinit Pool pool;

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

void unmap_all(Slot *slots, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    if (slots[i].region != nullptr) munmap(slots[i].region, slots[i].bytes);
  }
}

}  // namespace

void *take_pooled_region(size_t bytes) noexcept {
  pthread_mutex_lock(&pool.mutex);
  // The newest fit, so that the regions given back longest ago are the
  // ones left for eviction.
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
  return region;
}

void give_back_pooled_region(void *region, size_t bytes) noexcept {
  if (bytes > pool_idle_bytes) {
    munmap(region, bytes);
    return;
  }
  Slot evicted[pool_idle_regions];
  size_t evicted_count = 0;
  pthread_mutex_lock(&pool.mutex);
  while (occupied_slots() == pool_idle_regions ||
         pool.idle_bytes + bytes > pool_idle_bytes) {
    Slot *oldest = oldest_slot();
    evicted[evicted_count++] = *oldest;
    pool.idle_bytes -= oldest->bytes;
    *oldest = Slot{};
  }
  for (Slot &slot : pool.slots) {
    if (slot.region == nullptr) {
      slot = Slot{region, bytes, ++pool.give_backs};
      pool.idle_bytes += bytes;
      break;
    }
  }
  pthread_mutex_unlock(&pool.mutex);
  unmap_all(evicted, evicted_count);
}

__attribute__((destructor)) void empty_block_pool() noexcept {
  Slot idle[pool_idle_regions];
  pthread_mutex_lock(&pool.mutex);
  for (size_t i = 0; i < pool_idle_regions; ++i) {
    idle[i] = pool.slots[i];
    pool.slots[i] = Slot{};
  }
  pool.idle_bytes = 0;
  pthread_mutex_unlock(&pool.mutex);
  unmap_all(idle, pool_idle_regions);
}

PoolIdle block_pool_idle() noexcept {
  pthread_mutex_lock(&pool.mutex);
  PoolIdle idle{occupied_slots(), pool.idle_bytes};
  pthread_mutex_unlock(&pool.mutex);
  return idle;
}
