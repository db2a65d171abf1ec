// SPDX-License-Identifier: BSD-3-Clause
// How many threads a computation's lanes run on, and how many lanes each
// thread fills side by side: the number of admission slots it asks for.
#pragma once

#include <cstdint>

#include "engine/fill_passes.h"

// Lanes a thread fills interleaved. Two lanes cover most of each other's
// wait for reference blocks; more gain little on one thread, and fewer
// threads make the hash slower (see docs/performance.md, "Lanes").
constexpr uint32_t interleaved_lanes = 2;

// The plan for `lanes` lanes on at most `slots` threads (at least one):
// one thread per pair of lanes, and with fewer slots than pairs, each
// thread takes pair after pair.
FillPlan plan_fill(uint32_t lanes, uint32_t slots) noexcept;
