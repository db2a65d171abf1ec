// SPDX-License-Identifier: BSD-3-Clause
// The errors the row entries raise in their statement, with the server's
// own codes and texts. A failed row fails its statement so that an INSERT
// adds no row and CREATE ... SELECT creates no table: the row's NULL (or
// 0) alone would be committed.
#pragma once

#include <argon2.h>

// Raises, in the statement of the calling connection, the error for
// `engine_status`: for a stop, the one the server gives for the
// statement's kill (KILL QUERY, KILL CONNECTION, max_statement_time,
// shutdown); for block memory that cannot be mapped, or that the memory
// budget or the cgroup's limit has no room for, its out-of-memory error
// with the bytes that `context` asks for. Any other status, or no
// server, raises nothing. Call it from the connection's own thread.
void fail_statement(int engine_status, const Argon2_Context *context) noexcept;

// Fails the calling connection's statement with the server's error for a
// refused init (ER_CANT_INITIALIZE_UDF, "Can't initialize function
// 'NAME'; MESSAGE"), from a row entry. Outside a server it does nothing.
void raise_init_refusal(const char *function, const char *message) noexcept;
