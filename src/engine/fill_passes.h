// SPDX-License-Identifier: BSD-3-Clause
// All passes over the block memory, the lanes of each slice in parallel.
#pragma once

#include "engine/fill_plan.h"
#include "engine/fill_progress.h"
#include "engine/fill_segment.h"
#include "engine/work_meter.h"

// Fills every segment after the first blocks, slice by slice, as `plan`
// says, and all threads finish the slice before any starts the next.
// Helpers that cannot be started leave their work to the others, down to
// the calling thread alone; the blocks come out the same whatever the
// plan. `meter` counts and asks from the calling thread only. True when
// every pass is done, false when its watcher said stop (the memory then
// holds a partial fill, which `progress` describes). Every helper has been
// joined on return.
bool fill_passes(const FillJob &job, FillPlan plan, WorkMeter *meter,
                 FillProgress *progress) noexcept;
