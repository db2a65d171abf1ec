// SPDX-License-Identifier: BSD-3-Clause
// The tag from the filled block memory: H' of the XOR of the last column of
// every lane (RFC 9106 section 3.2, steps 7 and 8).
#pragma once

#include <argon2.h>

#include "engine/block.h"
#include "engine/work_meter.h"

// Writes context->outlen bytes of tag to context->out. ARGON2_OK;
// engine_stopped when the watcher said stop on the way through the lanes;
// ARGON2_INCORRECT_PARAMETER when libsodium refused a BLAKE2b.
int final_tag(const Argon2_Context *context, const Geometry &geometry,
              const Block *memory, WorkMeter *meter) noexcept;
