// SPDX-License-Identifier: BSD-3-Clause
// A row whose computation did not finish fails its statement with the
// server's own error, so that an INSERT adds no row and CREATE ... SELECT
// creates no table: the row's NULL (or 0) alone would be committed.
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
