// The Argon2id computation behind both row entries.
#pragma once

#include <argon2.h>

// Computes the record's Argon2id tag into `out` (outlen bytes) with the
// module's engine (src/engine). ARGON2_OK, or a negative code: libargon2's
// for a refused record or unavailable memory, engine_stopped
// (engine/engine.h) when the server killed the statement; on failure the
// bytes in `out` mean nothing. No field of the record changes.
int compute_argon2id_tag(Argon2_Context *context) noexcept;
