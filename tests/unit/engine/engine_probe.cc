// SPDX-License-Identifier: BSD-3-Clause
// The --wrap definitions behind engine_probe.h.
#include "engine/engine_probe.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
// Stands between the engine and the system: the linker sends wrapped calls to the __wrap_
// functions, which count or refuse them and otherwise forward them to the __real_ ones. What they
// see goes into shared atomics and two fixed tables of addresses, which the functions in namespace
// probe read back or set. A test calls reset first, then arms a failure or a limit if it wants
// one, runs the computation and reads the counts. Arming before reset has no effect, since reset
// clears those switches too.
void *__real_mmap(void *address, size_t length, int protection, int flags,
                  int fd, off_t offset);
int __real_munmap(void *address, size_t length);
int __real_madvise(void *address, size_t length, int advice);
int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                          void *(*start)(void *), void *argument);
int __real_pthread_join(pthread_t thread, void **result);
int __real_pthread_cond_init(pthread_cond_t *condition,
                             const pthread_condattr_t *attributes);
int __real_pthread_cond_timedwait(pthread_cond_t *condition, pthread_mutex_t *mutex,
                                  const struct timespec *deadline);
}

namespace {

constexpr size_t mapping_capacity = 64;
constexpr size_t page_bytes = 4096;
constexpr size_t huge_page_bytes = size_t{2} << 20;

// Atomic, since concurrent computations (one test runs several at once)
// map and unmap from their own threads.
std::atomic<size_t> mapped{0};
std::atomic<size_t> unmapped{0};
std::atomic<size_t> nonzero_unmapped{0};
std::atomic<const void *> mappings[mapping_capacity];
std::atomic<size_t> mappings_made{0};
std::atomic<const void *> last_unmap{nullptr};
std::atomic<size_t> last_unmap_bytes{0};
std::atomic<int> fail_start_at{0};
std::atomic<int> start_calls{0};
std::atomic<int> started{0};
std::atomic<int> joined{0};
std::atomic<int> woken{0};
std::atomic<bool> refuse_conditions{false};
std::atomic<bool> limit_on{false};
std::atomic<long long> limit_bytes{0};
std::atomic<int> refused_mappings{0};

// Ranges mapped with MAP_HUGETLB or advised with MADV_HUGEPAGE.
struct Range {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
};
Range huge_asks[mapping_capacity];
std::atomic<size_t> huge_asks_made{0};

// The post-increment gives each caller a slot of its own, even when several threads record at
// once. Past 64 asks the counter still grows but the range is dropped.
void note_huge_ask(const void *address, size_t length) {
  const size_t index = huge_asks_made++;
  if (index >= mapping_capacity) return;
  huge_asks[index].start = reinterpret_cast<uintptr_t>(address);
  huge_asks[index].length = length;
}

// Under the limit of limit_mapped_bytes.
bool within_limit(size_t length) {
  // Signed, because live goes below zero when regions mapped before a reset are unmapped after it.
  // With a limit of 100, 60 mapped and none unmapped, a request for 40 passes and one for 41 is
  // refused.
  if (!limit_on) return true;
  const long long live = static_cast<long long>(mapped.load()) -
                         static_cast<long long>(unmapped.load());
  return live + static_cast<long long>(length) <= limit_bytes;
}
std::atomic<int> conditions_refused{0};

// Gives the next multiple of unit, or value itself if it is one already: 5000 with unit 4096 gives
// 9095 / 4096 * 4096 = 8192. The sum must not overflow.
size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// This kernel places anonymous mappings of whole 2 MiB on a 2 MiB boundary
// by itself, so an engine that rounded its alignment wrong would still get
// aligned blocks. Large mappings are therefore handed out one page past a
// boundary: only the engine's own alignment can put its blocks on one.
void *map_off_huge_page_boundary(size_t length, int protection, int flags) {
  // The caller caps length at SIZE_MAX less 4 MiB, so neither this rounding nor the padding below
  // can wrap around.
  const size_t kept = round_up(length, page_bytes);
  const size_t padded = kept + huge_page_bytes + page_bytes;
  auto *start = static_cast<uint8_t *>(
      __real_mmap(nullptr, padded, protection, flags, -1, 0));
  if (start == MAP_FAILED) return MAP_FAILED;
  const auto address = reinterpret_cast<uintptr_t>(start);
  // From one page, when the kernel's address is on a boundary, up to 2 MiB, when it is one page
  // past. For a 2 MiB request the padded size is 0x401000: an address on a boundary gives a head
  // of 0x1000 and a tail of 0x200000.
  const size_t head = round_up(address, huge_page_bytes) - address + page_bytes;
  // The trimming uses the real munmap, so the padding enters none of the counts.
  __real_munmap(start, head);
  const size_t tail = padded - head - kept;
  if (tail != 0) __real_munmap(start + head + kept, tail);
  return start + head;
}

}  // namespace

extern "C" {

void *__wrap_mmap(void *address, size_t length, int protection, int flags,
                  int fd, off_t offset) {
  // Reserved huge pages (MAP_HUGETLB) come 2 MiB aligned from the kernel
  // itself, with no rounding of the engine's to check, and cannot be cut
  // at a small page: they pass straight through.
  const bool large_anonymous = address == nullptr && (flags & MAP_ANONYMOUS) != 0 &&
                               (flags & (MAP_FIXED | MAP_HUGETLB)) == 0 &&
                               length >= huge_page_bytes &&
                               length <= SIZE_MAX - 2 * huge_page_bytes;
  // Checked before anything is mapped, so a refused request adds to refused_mappings alone.
  if (!within_limit(length)) {
    ++refused_mappings;
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void *region = large_anonymous
                     ? map_off_huge_page_boundary(length, protection, flags)
                     : __real_mmap(address, length, protection, flags, fd, offset);
  if (region != MAP_FAILED) {
    // Counts the length asked for, without padding or page rounding; the totals balance only if
    // munmap is given the same lengths.
    mapped += length;
    size_t index = mappings_made++;
    if (index < mapping_capacity) mappings[index] = region;
    if ((flags & MAP_HUGETLB) != 0) note_huge_ask(region, length);
  }
  return region;
}

int __wrap_madvise(void *address, size_t length, int advice) {
  // Noted before the kernel answers, so advice that fails still counts as asked for.
  if (advice == MADV_HUGEPAGE) note_huge_ask(address, length);
  return __real_madvise(address, length, advice);
}

int __wrap_munmap(void *address, size_t length) {
  const auto *bytes = static_cast<const unsigned char *>(address);
  size_t nonzero = 0;
  // Has to run before the real munmap, while the bytes can still be read. Each non-zero byte adds
  // one.
  for (size_t i = 0; i < length; ++i) nonzero += bytes[i] != 0;
  nonzero_unmapped += nonzero;
  unmapped += length;
  last_unmap = address;
  last_unmap_bytes = length;
  return __real_munmap(address, length);
}

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                          void *(*start)(void *), void *argument) {
  // Calls count from 1, so a fail_start_at of 0 matches none. With 2, the second call returns
  // EAGAIN without starting a thread, and the first and third go through.
  if (++start_calls == fail_start_at) return EAGAIN;
  int status = __real_pthread_create(thread, attributes, start, argument);
  if (status == 0) ++started;
  return status;
}

int __wrap_pthread_join(pthread_t thread, void **result) {
  int status = __real_pthread_join(thread, result);
  if (status == 0) ++joined;
  return status;
}

int __wrap_pthread_cond_init(pthread_cond_t *condition,
                             const pthread_condattr_t *attributes) {
  if (refuse_conditions) {
    ++conditions_refused;
    return ENOMEM;
  }
  return __real_pthread_cond_init(condition, attributes);
}
int __wrap_pthread_cond_timedwait(pthread_cond_t *condition, pthread_mutex_t *mutex,
                                  const struct timespec *deadline) {
  const int status = __real_pthread_cond_timedwait(condition, mutex, deadline);
  // A wait that reaches its deadline returns ETIMEDOUT and is not counted; a spurious wakeup
  // returns 0 and is.
  if (status == 0) ++woken;
  return status;
}
}  // extern "C"

namespace probe {

// The stores are separate, so call it while no computation runs. The tables keep their old
// entries; only their counts go back to zero.
void reset(int fail_thread_start_at) {
  mapped = 0;
  unmapped = 0;
  nonzero_unmapped = 0;
  mappings_made = 0;
  last_unmap = nullptr;
  last_unmap_bytes = 0;
  fail_start_at = fail_thread_start_at;
  start_calls = 0;
  started = 0;
  joined = 0;
  refuse_conditions = false;
  woken = 0;
  conditions_refused = 0;
  limit_on = false;
  refused_mappings = 0;
  huge_asks_made = 0;
}

bool huge_pages_asked_for(const void *region, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(region);
  // The counter can pass the table's size, so it is capped here.
  const size_t asks = std::min<size_t>(huge_asks_made, mapping_capacity);
  for (size_t i = 0; i < asks; ++i) {
    const uintptr_t from = huge_asks[i].start;
    // One ask must cover the whole range; adjacent asks are not joined.
    if (from <= start && start + bytes <= from + huge_asks[i].length) return true;
  }
  return false;
}

void limit_mapped_bytes(long long bytes) {
  // Stored before the switch, so a thread that sees the limit on also sees its new value.
  limit_bytes = bytes;
  limit_on = true;
}

int mappings_refused() { return refused_mappings; }

size_t bytes_mapped() { return mapped; }
size_t bytes_unmapped() { return unmapped; }
size_t nonzero_bytes_unmapped() { return nonzero_unmapped; }
const void *mapping(size_t i) { return i < mapping_capacity ? mappings[i].load() : nullptr; }
size_t mapping_count() { return mappings_made; }
const void *last_unmap_address() { return last_unmap; }
size_t last_unmap_length() { return last_unmap_bytes; }
int thread_start_calls() { return start_calls; }
int threads_started() { return started; }
int threads_joined() { return joined; }
int waits_woken() { return woken; }
void refuse_condition_variables() { refuse_conditions = true; }
int condition_variables_refused() { return conditions_refused; }

}  // namespace probe
