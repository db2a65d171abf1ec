// SPDX-License-Identifier: BSD-3-Clause
// When a call's arguments are judged: at init, or at its first row.
//
// The rule. A call is built once, at init, from the values init sees, and
// every row must hand over those same values; a row with another value (a
// column, which has no value at init, or in a prepared statement a value
// other than the first row's) would be answered from values that are not
// its own, so it fails its statement with the refusal that names the
// argument. Two cases wait for values:
// - While the server prepares a statement of the binary protocol its `?`
//   have no values and their types may still change: init checks only the
//   number of arguments and leaves a record that no row matches. The
//   server initialises the call again, with the values, at every
//   execution, and runs rows only against that record.
// - While the server executes a prepared statement, a refusal when some
//   argument has no value is left in the record for the first row. The
//   server prepares a statement again inside an execution when a table it
//   reads has changed, and initialises each call then with no values and
//   runs no row against it, so a refusal there would fail every execution
//   until the application prepared the statement anew; and when a
//   prepared statement runs again the server gives a scalar subquery's
//   value to the rows only. The first row builds the call from its own
//   arguments, with the same checks, and raises the refusal (same error,
//   same message) only when they are refused too.
// Any other refusal stands at init.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include "functions/call_record.h"
#include "utils/argument_rules.h"

// A function's context builder (init_argon2_context_for_password or
// _for_verify): false with one message written, and nothing left
// allocated, when the arguments are refused.
using ContextBuilder = bool (*)(Argon2_Context *context, const UDF_ARGS *args,
                                char *message) noexcept;

// The record of a call initialised while its statement is being prepared:
// no context, and arguments that no row matches. Null (message written)
// when it cannot be allocated.
CallRecord *build_record_awaiting_values(char *message) noexcept;

// The record of an init that runs with the values: `build` on its context,
// and what init saw of the arguments, each read in the kind `table` gives
// it; or, for a refusal that waits for the first row, a record holding it.
// Null (message written, nothing left allocated) when the refusal stands.
CallRecord *build_record_at_execution(UDF_ARGS *args, char *message,
                                      ContextBuilder build,
                                      const ArgumentTable &table) noexcept;

// The row entries' first step; false when the row must fail, and then the
// statement `function` runs in fails too (raise_init_refusal). A record
// holding a refusal is built now from the row's arguments; otherwise the
// row's arguments must be what init saw.
bool row_arguments_accepted(CallRecord *record, const UDF_ARGS *args,
                            const char *function, ContextBuilder build,
                            const ArgumentTable &table) noexcept;
