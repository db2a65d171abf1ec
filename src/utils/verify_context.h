// SPDX-License-Identifier: BSD-3-Clause
// Builds the context record of one argon2_pverify() call.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdint>

#include "utils/limits.h"

// Fills `context` from the call's arguments: a copy of the password, the
// hash string's version, costs, salt and tag (decoded into buffers of
// hash_field_capacity bytes
// the record owns) and the optional secret key copy. On false one message
// is in `message` and every buffer the record owned has been wiped and freed.
bool init_argon2_context_for_verify(Argon2_Context *context,
                                    const UDF_ARGS *args,
                                    char *message) noexcept;
