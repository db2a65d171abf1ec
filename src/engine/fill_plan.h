// SPDX-License-Identifier: BSD-3-Clause
// How many threads a computation's lanes run on, and how many lanes each
// thread fills side by side: the number of admission slots it asks for.
#pragma once

#include <cstdint>

// The most threads that fill lanes at once: the calling thread and up to
// 255 helpers.
constexpr uint32_t most_filling_threads = 256;

// How the lanes of each slice are shared out: among `threads` threads (the
// calling thread and threads - 1 helpers), each taking runs of up to
// `lanes_per_thread` consecutive lanes (at most most_interleaved_lanes,
// engine/fill_segment.h) and filling a run's lanes interleaved.
struct FillPlan {
  uint32_t threads;
  uint32_t lanes_per_thread;
};

// Lanes a thread fills interleaved. Two lanes cover most of each other's
// wait for reference blocks; more gain little on one thread, and fewer
// threads make the hash slower (see docs/performance.md, "Lanes").
constexpr uint32_t interleaved_lanes = 2;

// The plan for `lanes` lanes on at most `slots` threads (at least one):
// one thread per pair of lanes, and with fewer slots than pairs, each
// thread takes pair after pair.
FillPlan plan_fill(uint32_t lanes, uint32_t slots) noexcept;
