// SPDX-License-Identifier: BSD-3-Clause
// Why the engine maps its block memory itself, never prefaulted: a prefaulting map
// (MAP_POPULATE) holds the process's mmap lock while it touches every page,
// and each other thread's mmap and munmap in the server waits for it. Faults
// taken during the fill do not hold it for long, and with huge pages there
// are 512 times fewer of them; a region reused from the pool takes none.
//
// Huge pages come two ways. Pages the administrator reserved
// (vm.nr_hugepages) are asked for first with MAP_HUGETLB: they work even
// in a process that has transparent huge pages turned off, as mariadbd
// does for itself. Without reserved pages (or with too few left) that map
// fails at once, and an ordinary mapping advised for transparent huge
// pages is made instead.
#include "engine/block_memory.h"

#include <sys/mman.h>

#include <argon2.h>

#include <atomic>
#include <cstdint>

#include "engine/block_pool.h"
#include "engine/engine_status.h"
#include "engine/machine_limits.h"

namespace {

constexpr size_t huge_page_bytes = size_t{2} << 20;

size_t round_up(size_t value, size_t unit) noexcept {
  return (value + unit - 1) / unit * unit;
}

// 2 MiB pages whatever the system's default huge page size is.
constexpr int map_huge_2mb = 21 << MAP_HUGE_SHIFT;

void *map_anonymous(size_t bytes) noexcept {
  void *region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}

// Maps `bytes` (a multiple of 2 MiB) at a 2 MiB boundary: maps 2 MiB more
// and unmaps the unaligned head and the tail.
void *map_huge_page_aligned(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - huge_page_bytes) return nullptr;
  size_t padded = bytes + huge_page_bytes;
  auto *start = static_cast<uint8_t *>(map_anonymous(padded));
  if (start == nullptr) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(start);
  size_t head = round_up(address, huge_page_bytes) - address;
  if (head != 0) munmap(start, head);
  size_t tail = padded - head - bytes;
  if (tail != 0) munmap(start + head + bytes, tail);
  return start + head;
}

// `bytes` (a multiple of 2 MiB) in reserved huge pages, which the kernel
// sets aside for the whole mapping now, so a fault in it cannot fail
// later. Null when there are not that many free.
void *map_reserved_huge_pages(size_t bytes) noexcept {
  void *region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | map_huge_2mb,
                      -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}

// A fresh region of `bytes` (a multiple of 2 MiB), 2 MiB aligned.
void *map_fresh_region(size_t bytes) noexcept {
  void *region = map_reserved_huge_pages(bytes);
  if (region != nullptr) return region;
  region = map_huge_page_aligned(bytes);
  // EINVAL where the kernel has no transparent huge pages: small pages
  // then, which is only slower.
  if (region != nullptr) madvise(region, bytes, MADV_HUGEPAGE);
  return region;
}

// A new mapping of `mapped` bytes for `used` bytes of blocks.
void *map_region(size_t used, size_t mapped) noexcept {
  return used >= huge_page_bytes ? map_fresh_region(mapped) : map_anonymous(used);
}

// The bytes of the fresh regions that running computations are still
// filling: the cgroup's usage shows only the pages written so far.
std::atomic<uint64_t> filling_bytes{0};

// Room in the memory cgroup for `bytes` more beside the margin and the
// regions being filled; true without a limit.
bool cgroup_has_room(size_t bytes) noexcept {
  const CgroupMemory &cgroup = machine_limits().memory;
  if (cgroup.limit == UINT64_MAX) return true;
  const uint64_t room = cgroup_memory_room(cgroup);
  const uint64_t others = filling_bytes.load(std::memory_order_relaxed);
  return room > others && room - others >= uint64_t{bytes} + cgroup_margin_bytes;
}

}  // namespace

int acquire_block_memory(BlockMemory *memory, size_t count, size_t idle_room) noexcept {
  if (count > SIZE_MAX / block_bytes) return false;
  size_t used = count * block_bytes;
  size_t mapped = used >= huge_page_bytes ? round_up(used, huge_page_bytes) : used;
  // Every size is pooled: a small region reused takes no mapping and no
  // faults, which is most of a small hash's cost. Taking also gives back
  // the regions idle past the limit, whatever this computation's size.
  void *region = take_pooled_region(mapped);
  const bool fresh = region == nullptr;
  if (fresh) {
    trim_block_pool(idle_room);
    // The idle regions count against the cgroup's limit and the server's
    // address-space limit like any other mapping: with them given back,
    // there may be room, and the kernel may grant what it just refused. An
    // idle pool never fails a computation.
    if (!cgroup_has_room(mapped)) {
      empty_block_pool();
      if (!cgroup_has_room(mapped)) return engine_over_cgroup_limit;
    }
    region = map_region(used, mapped);
    if (region == nullptr) {
      empty_block_pool();
      region = map_region(used, mapped);
    }
  }
  if (region == nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
  if (fresh) filling_bytes.fetch_add(mapped, std::memory_order_relaxed);
  memory->blocks = static_cast<Block *>(region);
  memory->used_bytes = used;
  memory->mapped_bytes = mapped;
  memory->fresh = fresh;
  return ARGON2_OK;
}

void release_block_memory(BlockMemory *memory) noexcept {
  if (memory->blocks == nullptr) return;
  // Bytes past used_bytes were never written since the region was mapped,
  // or were wiped by an earlier computation: the whole region is zero
  // again, as the pool requires.
  if (memory->fresh) filling_bytes.fetch_sub(memory->mapped_bytes, std::memory_order_relaxed);
  give_back_pooled_region(memory->blocks, memory->mapped_bytes);
  *memory = BlockMemory{};
}
