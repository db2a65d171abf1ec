// SPDX-License-Identifier: BSD-3-Clause
// One computation from record to tag: check, admission, map, H0 and the
// first blocks, the passes, the final XOR of the lanes' last blocks and H',
// then the wipe of what was written. Every phase whose work grows with the lanes or the
// memory counts its work on the meter, which asks the caller's watcher.
#include "engine/engine.h"

#include <sodium.h>

#include "encoding/encoding.h"
#include "engine/admission.h"
#include "engine/block_memory.h"
#include "engine/fill_passes.h"
#include "engine/fill_plan.h"
#include "engine/fill_progress.h"
#include "engine/final_tag.h"
#include "engine/initial_hash.h"

namespace {

// Memory is rounded down to whole segments in every lane.
Geometry geometry_of(const Argon2_Context *context) noexcept {
  uint32_t per_lane_minimum = 2 * slices_per_pass;
  uint64_t blocks = context->m_cost;
  if (blocks < static_cast<uint64_t>(per_lane_minimum) * context->lanes)
    blocks = static_cast<uint64_t>(per_lane_minimum) * context->lanes;
  auto segment = static_cast<uint32_t>(blocks / (slices_per_pass * uint64_t{context->lanes}));
  Geometry geometry{};
  geometry.lanes = context->lanes;
  geometry.segment_length = segment;
  geometry.lane_length = segment * slices_per_pass;
  geometry.passes = context->t_cost;
  geometry.block_count = geometry.lane_length * context->lanes;
  geometry.version = context->version;
  return geometry;
}

// H0, the first blocks, the passes (as `plan` says) and the tag;
// `progress` says how far the block memory was written, whatever the
// outcome.
int compute_in(const Argon2_Context *context, const Geometry &geometry,
               Block *memory, CompressFunction compress, FillPlan plan,
               WorkMeter *meter, FillProgress *progress) noexcept {
  meter->started();
  uint8_t h0[initial_hash_bytes];
  int status = initial_hash(h0, context)
                   ? fill_first_blocks(memory, geometry, h0, meter, progress)
                   : ARGON2_INCORRECT_PARAMETER;
  sodium_memzero(h0, sizeof h0);
  if (status != ARGON2_OK) return status;
  const FillJob job{memory, geometry, compress};
  if (!fill_passes(job, plan, meter, progress))
    return engine_stopped;
  status = final_tag(context, geometry, memory, meter);
  if (status == ARGON2_OK) meter->finished();
  return status;
}

}  // namespace

uint64_t engine_memory_bytes(const Argon2_Context *context) noexcept {
  return uint64_t{geometry_of(context).block_count} * block_bytes;
}

int engine_compute_tag(const Argon2_Context *context, ComputationWatcher *watcher,
                       FormOfG form) noexcept {
  int status = validate_inputs(context);
  if (status != ARGON2_OK) return status;
  // Only picks faster BLAKE2b code; the results are the same without it,
  // so its result is not needed.
  [[maybe_unused]] const int sodium_status = sodium_init();

  const Geometry geometry = geometry_of(context);
  const uint64_t bytes = uint64_t{geometry.block_count} * block_bytes;
  // It could only run alone and past the budget, which is what the budget
  // is there to prevent.
  if (bytes > admission_budget()) return engine_over_budget;
  // One slot a thread; the lanes are shared out on the threads admitted.
  Admission admission;
  if (!admit_computation(plan_fill(geometry.lanes, admission_slots()).threads, bytes, watcher,
                         &admission))
    return engine_stopped;
  BlockMemory memory;
  status = acquire_block_memory(&memory, geometry.block_count, admission.idle_room);
  if (status != ARGON2_OK) {
    if (watcher != nullptr) watcher->computation_over();
    finish_admission(&admission);
    return status;
  }

  WorkMeter meter(watcher, geometry);
  FillProgress progress;
  status = compute_in(context, geometry, memory.blocks, compress_function(form),
                      plan_fill(geometry.lanes, admission.slots), &meter, &progress);
  // A stopped computation wipes only what it wrote, so that a kill does not
  // fault in the pages it never reached.
  wipe_written_blocks(memory.blocks, geometry, progress);
  release_block_memory(&memory);
  if (watcher != nullptr) watcher->computation_over();
  finish_admission(&admission);
  return status;
}
