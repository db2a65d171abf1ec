// SPDX-License-Identifier: BSD-3-Clause
// Linker-level wrappers around malloc, calloc, realloc, free and getrandom,
// and a counter around the Argon2id engine's entry (the binary is linked
// with --wrap for each). Only calls made from objects
// linked into this binary pass through them: the module's code and the
// tests. libargon2 is a shared library, so its working memory is not seen.
//
// The wrappers are single-threaded on purpose: the tests call the entries
// one at a time, and the library's worker threads never call our malloc.
#pragma once

#include <cstddef>
#include <vector>

namespace fault {

// A tracked block at the moment free() was called on it.
struct FreedBlock {
  const void *address;
  size_t size;
  // Number of zero bytes at the start and at the end of the block when it
  // was freed.
  size_t leading_zeros;
  size_t trailing_zeros;

  bool all_zero() const { return leading_zeros == size; }
};

// Opens a tracking window: forgets earlier records, then records every
// block allocated from now on (filled with a non-zero junk pattern, so a
// buffer that is never wiped cannot look wiped) and every tracked block
// freed. With fail_at > 0 the fail_at-th allocation of the window (counting
// malloc, calloc and realloc from 1) returns null.
void start(int fail_at = 0);
// Closes the window; the records stay readable until the next start().
void stop();

// Allocation calls made in the window, the failed one included.
int allocation_count();
// Blocks allocated in the window and not freed yet.
size_t live_block_count();
// Tracked blocks freed in the window, in order.
std::vector<FreedBlock> freed_blocks();
// The record of the freed block at `address`, or null.
const FreedBlock *freed_block(const void *address);

// RAII form of start()/stop().
class Tracking {
 public:
  explicit Tracking(int fail_at = 0) { start(fail_at); }
  ~Tracking() { stop(); }
  Tracking(const Tracking &) = delete;
  Tracking &operator=(const Tracking &) = delete;
};

// How getrandom behaves.
enum class Random {
  real,              // the kernel's getrandom
  fail,              // -1 with errno EIO
  short_reads,       // at most 5 bytes per call
  interrupted_once,  // -1 with errno EINTR on the first call, then full reads
  empty_reads,       // 0 bytes and no error; after 100 such calls, -1 with
                     // EIO, so that a caller that keeps asking ends
};
// In every mode but `real` the bytes written are 1, 2, 3, ... counted over
// all calls since set_random(), so a test can see each byte was written
// once, in order.
void set_random(Random mode);
// getrandom calls since set_random().
int random_call_count();

// RAII form of set_random(); goes back to `real` on destruction.
class RandomMode {
 public:
  explicit RandomMode(Random mode) { set_random(mode); }
  ~RandomMode() { set_random(Random::real); }
  RandomMode(const RandomMode &) = delete;
  RandomMode &operator=(const RandomMode &) = delete;
};

}  // namespace fault
