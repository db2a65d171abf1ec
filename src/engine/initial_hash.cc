// SPDX-License-Identifier: BSD-3-Clause
// Every length and number enters H0 as a 32-bit little-endian word; the
// inputs (password, salt, secret, associated data) follow their lengths.
#include "engine/initial_hash.h"

#include <sodium.h>

#include <cstring>

#include "engine/engine_status.h"
#include "engine/variable_hash.h"

namespace {

// Hashes a computation's parameters and inputs into H0 with libsodium's streaming BLAKE2b, then
// expands H0 into columns 0 and 1 of each lane. The two steps are separate calls: the 64 bytes
// that initial_hash writes are the h0 that fill_first_blocks takes. Both wipe their working state
// before returning, on failure too.
bool add_word(crypto_generichash_blake2b_state *state, uint32_t value) noexcept {
  uint8_t bytes[4];
  store_le32(bytes, value);
  return crypto_generichash_blake2b_update(state, bytes, sizeof bytes) == 0;
}

// LE32(length) || bytes; a null pointer stands for no bytes.
bool add_input(crypto_generichash_blake2b_state *state, const uint8_t *bytes,
               uint32_t length) noexcept {
  // With a null pointer the length word is 0 whatever `length` says, so it agrees with the bytes
  // that follow.
  if (!add_word(state, bytes != nullptr ? length : 0)) return false;
  return bytes == nullptr ||
         crypto_generichash_blake2b_update(state, bytes, length) == 0;
}

}  // namespace

bool initial_hash(uint8_t out[initial_hash_bytes],
                  const Argon2_Context *context) noexcept {
  crypto_generichash_blake2b_state state;
  // The order of the chain is part of the hash. The first call that fails ends it, so `out` holds
  // H0 only when the result is true.
  bool ok = crypto_generichash_blake2b_init(&state, nullptr, 0,
                                            initial_hash_bytes) == 0 &&
            add_word(&state, context->lanes) &&
            add_word(&state, context->outlen) &&
            add_word(&state, context->m_cost) &&
            add_word(&state, context->t_cost) &&
            add_word(&state, context->version) &&
            add_word(&state, Argon2_id) &&
            add_input(&state, context->pwd, context->pwdlen) &&
            add_input(&state, context->salt, context->saltlen) &&
            add_input(&state, context->secret, context->secretlen) &&
            add_input(&state, context->ad, context->adlen) &&
            crypto_generichash_blake2b_final(&state, out, initial_hash_bytes) == 0;
  sodium_memzero(&state, sizeof state);
  return ok;
}

int fill_first_blocks(Block *memory, const Geometry &geometry,
                      const uint8_t h0[initial_hash_bytes], WorkMeter *meter,
                      FillProgress *progress) noexcept {
  // 72 bytes: H0, then the column at offset 64 and the lane at offset 68. Only the last eight
  // change between blocks.
  uint8_t input[initial_hash_bytes + 8];
  std::memcpy(input, h0, initial_hash_bytes);
  int status = ARGON2_OK;
  for (uint32_t lane = 0; status == ARGON2_OK && lane < geometry.lanes; ++lane) {
    // Asked before the lane is counted or written: a stop at lane 3 leaves first_block_lanes at 3,
    // which covers lanes 0 to 2.
    if (meter->stop_after(WorkMeter::first_blocks_work)) {
      status = engine_stopped;
      break;
    }
    // Counted before the lane is written: a lane that fails part-way is
    // wiped too.
    progress->first_block_lanes = lane + 1;
    for (uint32_t column = 0; status == ARGON2_OK && column < 2; ++column) {
      store_le32(input + initial_hash_bytes, column);
      store_le32(input + initial_hash_bytes + 4, lane);
      Block *block = &memory[static_cast<size_t>(lane) * geometry.lane_length + column];
      if (!variable_hash(reinterpret_cast<uint8_t *>(block->words), block_bytes,
                         input, sizeof input))
        status = ARGON2_INCORRECT_PARAMETER;
    }
  }
  sodium_memzero(input, sizeof input);
  return status;
}
