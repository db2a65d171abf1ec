// SPDX-License-Identifier: BSD-3-Clause
// The one thing the tests set in the fill plan: how many lanes a thread
// interleaves, so that every run length is checked whatever the default.
#pragma once

#include <cstdint>

// From now on a thread fills runs of `lanes` lanes (1 to
// most_interleaved_lanes); 0 puts back interleaved_lanes. Only while no
// computation runs.
void set_lanes_per_thread(uint32_t lanes) noexcept;
