// SPDX-License-Identifier: BSD-3-Clause
// The --wrap definitions behind fault_injection.h. Fixed-size tables only:
// nothing here may allocate through the functions it wraps.
#include "functions/fault_injection.h"

#include <argon2.h>

#include <sys/random.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
// With --wrap=malloc the linker sends calls of malloc to __wrap_malloc and binds __real_malloc to
// the true function, so the wrappers below must call the __real_ names or they would call
// themselves.
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
ssize_t __real_getrandom(void *buffer, size_t length, unsigned int flags);
}

namespace {

constexpr size_t table_capacity = 4096;
constexpr unsigned char junk = 0xA5;

struct LiveBlock {
  void *address;
  size_t size;
};

bool tracking = false;
int fail_at = 0;
int allocations = 0;
LiveBlock live[table_capacity];
size_t live_count = 0;
fault::FreedBlock freed[table_capacity];
size_t freed_count = 0;

fault::Random random_mode = fault::Random::real;
int random_calls = 0;
unsigned char next_pattern_byte = 1;

// Counts one allocation call of the window; true when it is the one to fail.
bool allocation_fails() {
  if (!tracking) return false;
  ++allocations;
  // The count is raised before the test, so the first call is number 1 and a fail_at of 0 never
  // matches.
  return allocations == fail_at;
}

void remember(void *address, size_t size) {
  if (!tracking || address == nullptr) return;
  // Aborts rather than drop a record, which would falsify the live and freed counts.
  if (live_count == table_capacity) std::abort();
  live[live_count++] = {address, size};
}

// Removes a live block; its size, or false when the block is not tracked.
bool forget(void *address, size_t *size) {
  // Does not look at tracking, so a block recorded in the window is still found when it is freed
  // after stop().
  for (size_t i = 0; i < live_count; ++i) {
    if (live[i].address == address) {
      *size = live[i].size;
      // The last entry fills the gap, so the order of live blocks is not kept: removing slot 0 of
      // 3 moves slot 2 there and leaves 2.
      live[i] = live[--live_count];
      return true;
    }
  }
  return false;
}

size_t count_leading_zeros(const void *address, size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(address);
  size_t zeros = 0;
  while (zeros < size && bytes[zeros] == 0) ++zeros;
  return zeros;
}

size_t count_trailing_zeros(const void *address, size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(address);
  size_t zeros = 0;
  while (zeros < size && bytes[size - 1 - zeros] == 0) ++zeros;
  return zeros;
}

ssize_t write_pattern(void *buffer, size_t length) {
  auto *bytes = static_cast<unsigned char *>(buffer);
  // The counter runs on across calls, so a 16-byte request served 5, 5, 5 and 1 bytes at a time
  // still receives 1 to 16.
  for (size_t i = 0; i < length; ++i) bytes[i] = next_pattern_byte++;
  return static_cast<ssize_t>(length);
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size) {
  if (allocation_fails()) return nullptr;
  void *block = __real_malloc(size);
  if (tracking && block != nullptr) {
    std::memset(block, junk, size);
    remember(block, size);
  }
  return block;
}

void *__wrap_calloc(size_t count, size_t size) {
  if (allocation_fails()) return nullptr;
  void *block = __real_calloc(count, size);
  // No junk fill here, since calloc's callers rely on zeroed memory. A null block is ignored by
  // remember().
  remember(block, count * size);
  return block;
}

void *__wrap_realloc(void *block, size_t size) {
  // Fails before forget(), so the old block stays valid and tracked, as realloc promises on
  // failure.
  if (allocation_fails()) return nullptr;
  size_t old_size = 0;
  bool tracked = block != nullptr && forget(block, &old_size);
  void *moved = __real_realloc(block, size);
  if (moved == nullptr) {
    // The old block is still there.
    if (tracked) remember(block, old_size);
    return nullptr;
  }
  if (tracked || tracking) remember(moved, size);
  return moved;
}

void __wrap_free(void *block) {
  size_t size = 0;
  if (block != nullptr && forget(block, &size)) {
    if (freed_count == table_capacity) std::abort();
    // The zeros are counted before the real free, after which the block may no longer be read.
    freed[freed_count++] = {block, size, count_leading_zeros(block, size),
                            count_trailing_zeros(block, size)};
  }
  __real_free(block);
}

ssize_t __wrap_getrandom(void *buffer, size_t length, unsigned int flags) {
  ++random_calls;
  switch (random_mode) {
    case fault::Random::real:
      return __real_getrandom(buffer, length, flags);
    case fault::Random::fail:
      errno = EIO;
      return -1;
    case fault::Random::short_reads:
      return write_pattern(buffer, std::min<size_t>(length, 5));
    case fault::Random::interrupted_once:
      if (random_calls == 1) {
        errno = EINTR;
        return -1;
      }
      return write_pattern(buffer, length);
    case fault::Random::empty_reads:
      // Calls 1 to 100 give 0 bytes; from call 101 on the error ends a caller's retry loop.
      if (random_calls <= 100) return 0;
      errno = EIO;
      return -1;
  }
  return -1;
}

}  // extern "C"

namespace fault {

void start(int fail_at_call) {
  // Blocks still live from an earlier window are dropped here, so freeing them later leaves no
  // record.
  live_count = 0;
  freed_count = 0;
  allocations = 0;
  fail_at = fail_at_call;
  tracking = true;
}

void stop() { tracking = false; }

int allocation_count() { return allocations; }

size_t live_block_count() { return live_count; }

std::vector<FreedBlock> freed_blocks() {
  // A copy, so frees made after this call do not change what the caller holds.
  return std::vector<FreedBlock>(freed, freed + freed_count);
}

const FreedBlock *freed_block(const void *address) {
  for (size_t i = 0; i < freed_count; ++i) {
    // Points into the static table, whose slots are reused after the next start().
    if (freed[i].address == address) return &freed[i];
  }
  return nullptr;
}

void set_random(Random mode) {
  random_mode = mode;
  // Restarting the count makes interrupted_once fail again on the next call.
  random_calls = 0;
  next_pattern_byte = 1;
}

int random_call_count() { return random_calls; }

}  // namespace fault
