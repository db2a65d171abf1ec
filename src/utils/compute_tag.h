// The Argon2id computation behind both row entries.
#pragma once

#include <argon2.h>

// True when libsodium computes exactly libargon2's tag for this record: one
// lane, a 16-byte salt, no (or an empty) secret key, no associated data,
// version 19, a tag of 16 bytes or more, costs within libsodium's limits.
bool fast_engine_applies(const Argon2_Context *context) noexcept;

// Computes the record's Argon2id tag into `out` (outlen bytes): with
// libsodium's vectorised code where it gives the same tag, else with
// libargon2's argon2id_ctx. ARGON2_OK, or a negative Argon2 code; on failure
// the bytes in `out` mean nothing. No field of the record changes.
int compute_argon2id_tag(Argon2_Context *context) noexcept;
