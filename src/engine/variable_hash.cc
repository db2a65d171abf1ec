// SPDX-License-Identifier: BSD-3-Clause
// Up to 64 bytes H' is one BLAKE2b of LE32(outlen) || input. Longer outputs
// chain 64-byte hashes, each one keeping its first 32 bytes, and end with one
// hash of the remaining 33 to 64 bytes.
#include "engine/variable_hash.h"

#include <sodium.h>

#include <cstring>

#include "engine/block.h"

namespace {

constexpr uint32_t full_hash_bytes = crypto_generichash_blake2b_BYTES_MAX;
constexpr uint32_t kept_bytes = full_hash_bytes / 2;

bool blake2b(uint8_t *out, size_t outlen, const uint8_t *prefix,
             size_t prefix_length, const uint8_t *input,
             size_t input_length) noexcept {
  crypto_generichash_blake2b_state state;
  bool ok = crypto_generichash_blake2b_init(&state, nullptr, 0, outlen) == 0 &&
            crypto_generichash_blake2b_update(&state, prefix, prefix_length) == 0 &&
            crypto_generichash_blake2b_update(&state, input, input_length) == 0 &&
            crypto_generichash_blake2b_final(&state, out, outlen) == 0;
  sodium_memzero(&state, sizeof state);
  return ok;
}

}  // namespace

bool variable_hash(uint8_t *out, uint32_t outlen, const uint8_t *input,
                   size_t input_length) noexcept {
  uint8_t length[4];
  store_le32(length, outlen);
  if (outlen <= full_hash_bytes)
    return blake2b(out, outlen, length, sizeof length, input, input_length);

  uint8_t chain[full_hash_bytes];
  bool ok = blake2b(chain, full_hash_bytes, length, sizeof length, input,
                    input_length);
  uint32_t written = 0;
  while (ok && outlen - written > full_hash_bytes) {
    std::memcpy(out + written, chain, kept_bytes);
    written += kept_bytes;
    if (outlen - written > full_hash_bytes)
      ok = blake2b(chain, full_hash_bytes, nullptr, 0, chain, full_hash_bytes);
  }
  // Here 32 < outlen - written <= 64: the last hash has exactly that length.
  if (ok)
    ok = blake2b(out + written, outlen - written, nullptr, 0, chain,
                 full_hash_bytes);
  sodium_memzero(chain, sizeof chain);
  return ok;
}
