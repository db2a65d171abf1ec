// SPDX-License-Identifier: BSD-3-Clause
// What the engine asks of the system, seen from the test binary, which is
// linked with --wrap=mmap, munmap, pthread_create, pthread_join,
// pthread_cond_init, pthread_cond_timedwait and madvise. Only the engine's own
// calls pass through the wrappers. The counts are safe to update from several computations at
// once. Anonymous mappings of 2 MiB or more start one page past a 2 MiB
// boundary, never on one.
#pragma once

#include <cstddef>

namespace probe {

// Forgets earlier counts; with fail_thread_start_at > 0 that call of
// pthread_create (counting from 1) fails with EAGAIN.
void reset(int fail_thread_start_at = 0);

size_t bytes_mapped();
size_t bytes_unmapped();
// Non-zero bytes found in the ranges given to munmap.
size_t nonzero_bytes_unmapped();
// Start address of every successful mapping, in order (up to 64).
const void *mapping(size_t i);
size_t mapping_count();

// True when all of [region, region + bytes) was mapped in reserved huge
// pages (MAP_HUGETLB) or advised for transparent ones (MADV_HUGEPAGE) since
// the reset: what the engine asked for, whatever the kernel (or an
// emulator) made of it.
bool huge_pages_asked_for(const void *region, size_t bytes);

// The range of the last munmap call.
const void *last_unmap_address();
size_t last_unmap_length();

int thread_start_calls();
int threads_started();
int threads_joined();
// Timed condition waits that ended because they were woken, not by their
// deadline.
int waits_woken();

// From now until the next reset, an mmap fails with ENOMEM when the bytes
// mapped since the reset, less those unmapped, would pass `bytes`: an
// address-space limit in miniature. Regions mapped before the reset and
// unmapped after it leave room.
void limit_mapped_bytes(long long bytes);
int mappings_refused();

// From now until the next reset, pthread_cond_init fails with ENOMEM; the
// number of calls refused so far.
void refuse_condition_variables();
int condition_variables_refused();

}  // namespace probe
