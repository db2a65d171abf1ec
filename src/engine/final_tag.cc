// SPDX-License-Identifier: BSD-3-Clause
// The last step: the lanes' last blocks added together (XOR) and hashed.
// With millions of lanes the sum alone reads gigabytes, so it counts its
// work on the meter as it goes.
#include "engine/final_tag.h"

#include <sodium.h>

#include "engine/engine_status.h"
#include "engine/variable_hash.h"

int final_tag(const Argon2_Context *context, const Geometry &geometry,
              const Block *memory, WorkMeter *meter) noexcept {
  Block sum = memory[geometry.lane_length - 1];
  int status = ARGON2_OK;
  for (uint32_t lane = 1; lane < geometry.lanes; ++lane) {
    if (meter->stop_after(WorkMeter::final_sum_work)) {
      status = engine_stopped;
      break;
    }
    const Block &last =
        memory[static_cast<size_t>(lane) * geometry.lane_length +
               geometry.lane_length - 1];
    for (size_t i = 0; i < block_words; ++i) sum.words[i] ^= last.words[i];
  }
  if (status == ARGON2_OK &&
      !variable_hash(context->out, context->outlen,
                     reinterpret_cast<const uint8_t *>(sum.words), block_bytes))
    status = ARGON2_INCORRECT_PARAMETER;  // libsodium refused a BLAKE2b
  sodium_memzero(&sum, sizeof sum);
  return status;
}
