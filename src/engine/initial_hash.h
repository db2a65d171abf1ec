// SPDX-License-Identifier: BSD-3-Clause
// H0 of RFC 9106 (section 3.2) and the first two blocks of each lane, which
// are derived from it.
#pragma once

#include <argon2.h>

#include <cstdint>

#include "engine/block.h"
#include "engine/fill_progress.h"
#include "engine/work_meter.h"

constexpr size_t initial_hash_bytes = 64;

// H0 over the record's parameters and inputs, for Argon2id. False when
// libsodium's BLAKE2b fails.
bool initial_hash(uint8_t out[initial_hash_bytes],
                  const Argon2_Context *context) noexcept;

// Columns 0 and 1 of every lane: H'^1024(H0 || LE32(column) || LE32(lane)),
// lane after lane, counted on `meter` lane by lane: a string may have millions
// of lanes. progress->first_block_lanes counts the lanes written.
// ARGON2_OK; engine_stopped when the watcher said stop; ARGON2_INCORRECT_PARAMETER
// when libsodium refused a BLAKE2b.
int fill_first_blocks(Block *memory, const Geometry &geometry,
                      const uint8_t h0[initial_hash_bytes], WorkMeter *meter,
                      FillProgress *progress) noexcept;
