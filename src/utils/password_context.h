// SPDX-License-Identifier: BSD-3-Clause
// Builds the Argon2 context of one argon2_password() call.
#pragma once

#include <argon2.h>
#include <mysql.h>

// Fills `context` from the call's arguments: tag buffer, password copy,
// secret copy, given or random salt, m, t, p and version 19.
// On false one message is in `message` and every buffer the context owned has
// been wiped and freed.
bool init_argon2_context_for_password(Argon2_Context *context,
                                      const UDF_ARGS *args,
                                      char *message) noexcept;
