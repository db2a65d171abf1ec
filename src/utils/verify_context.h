// SPDX-License-Identifier: BSD-3-Clause
// Builds the Argon2 context of one argon2_pverify() call.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdint>

#include "utils/buffer_sizes.h"

// Fills `context` from the call's arguments: a copy of the password, the
// hash string's version, costs, salt and tag (decoded into buffers of
// hash_field_capacity bytes
// the context owns) and the optional secret key copy. On false one message
// is in `message` and every buffer the context owned has been wiped and freed.
bool init_argon2_context_for_verify(Argon2_Context *context,
                                    const UDF_ARGS *args,
                                    char *message) noexcept;
