// One computation from record to tag: check, map, H0 and the first blocks,
// the passes, the final XOR of the lanes' last blocks and H', then the wipe.
#include "engine/engine.h"

#include <sodium.h>
#include <unistd.h>

#include "encoding/encoding.h"
#include "engine/block_memory.h"
#include "engine/fill_passes.h"
#include "engine/initial_hash.h"
#include "engine/variable_hash.h"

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

uint32_t thread_count(uint32_t lanes) noexcept {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) return 1;
  return static_cast<uint64_t>(online) < lanes ? static_cast<uint32_t>(online)
                                               : lanes;
}

// Tag = H'(XOR of the last column of every lane).
bool finish(const Argon2_Context *context, const Geometry &geometry,
            const Block *memory) noexcept {
  Block sum = memory[geometry.lane_length - 1];
  for (uint32_t lane = 1; lane < geometry.lanes; ++lane) {
    const Block &last =
        memory[static_cast<size_t>(lane) * geometry.lane_length +
               geometry.lane_length - 1];
    for (size_t i = 0; i < block_words; ++i) sum.words[i] ^= last.words[i];
  }
  bool ok = variable_hash(context->out, context->outlen,
                          reinterpret_cast<const uint8_t *>(sum.words),
                          block_bytes);
  sodium_memzero(&sum, sizeof sum);
  return ok;
}

}  // namespace

extern "C" int engine_compute_tag(const Argon2_Context *context,
                                  FillVariant variant) noexcept {
  int status = validate_inputs(context);
  if (status != ARGON2_OK) return status;
  // Only picks faster BLAKE2b code; the results are the same without it,
  // so a failure changes nothing.
  if (sodium_init() < 0) {
  }

  KillWatch watch;
  const Geometry geometry = geometry_of(context);
  BlockMemory memory;
  if (!acquire_block_memory(&memory, geometry.block_count))
    return ARGON2_MEMORY_ALLOCATION_ERROR;

  uint8_t h0[initial_hash_bytes];
  const FillJob job{memory.blocks, geometry, compress_function(variant)};
  status = ARGON2_INCORRECT_PARAMETER;  // libsodium refused a BLAKE2b
  if (initial_hash(h0, context) &&
      fill_first_blocks(memory.blocks, geometry, h0)) {
    if (!fill_passes(job, thread_count(geometry.lanes), &watch))
      status = engine_stopped;
    else if (finish(context, geometry, memory.blocks))
      status = ARGON2_OK;
  }
  sodium_memzero(h0, sizeof h0);
  release_block_memory(&memory);
  return status;
}
