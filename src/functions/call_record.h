// SPDX-License-Identifier: BSD-3-Clause
// What the two SQL functions' entries share: the call record in UDF_INIT's
// ptr (the Argon2 context, the arguments init saw and the first row's
// result), its allocation at init (with the values, while the statement is
// being prepared and has none, or with a refusal left for the rows) and its
// release at deinit.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdlib>
#include <cstring>

#include "functions/statement_phase.h"
#include "utils/argument_rules.h"
#include "utils/argument_snapshot.h"
#include "utils/context_buffers.h"
#include "utils/buffer_sizes.h"
#include "utils/message.h"

// Every row of a statement computes from the same values, so the first
// row's answer is kept and handed to the later rows.
struct RowResult {
  bool ready;
  long long answer;
  unsigned long length;
  char text[result_limit];
};

struct CallRecord {
  // Owns the copies of the password, the secret key and a given salt.
  Argon2_Context context;
  // Compares the rows' password, secret key and salt with the context's
  // copies, and holds only what the context has no copy of.
  ArgumentSnapshot arguments;
  // The message of a refusal that init left for the rows to raise
  // (build_record_at_execution); empty when there is none.
  char refusal[message_limit];
  RowResult result;
};

// The record left in `ptr` by a successful init.
inline CallRecord *call_record(UDF_INIT *initid) noexcept {
  return reinterpret_cast<CallRecord *>(initid->ptr);
}

// Wipes and frees everything the record holds, then the record.
inline void free_call_record(CallRecord *record) noexcept {
  free_argon2_context(&record->context);
  release_argument_snapshot(&record->arguments);
  clear_internal_memory(&record->result, sizeof record->result);
  std::free(record);
}

// Allocates a record, runs `build` on its context and keeps what init saw
// of the arguments, each read in the kind the function's `table` gives
// it. Null (message written, nothing left allocated) when any step fails.
template <typename Builder>
CallRecord *build_call_record(UDF_ARGS *args, char *message, Builder build,
                              const ArgumentTable &table) noexcept {
  auto *record = static_cast<CallRecord *>(std::calloc(1, sizeof(CallRecord)));
  if (record == nullptr) {
    write_message(message, message_context_alloc);
    return nullptr;
  }
  if (!build(&record->context, args, message)) {
    // The builder has released every buffer it allocated.
    std::free(record);
    return nullptr;
  }
  if (!take_argument_snapshot(&record->arguments, args, table,
                              &record->context)) {
    write_message(message, message_context_alloc);
    free_call_record(record);
    return nullptr;
  }
  return record;
}

// The record of a call initialised while its statement is being prepared:
// no context, and arguments that no row matches, so a row run against it
// fails as one whose arguments changed. The server initialises the call
// again, with the values, for each execution. Null (message written) when
// it cannot be allocated.
inline CallRecord *build_record_awaiting_values(char *message) noexcept {
  auto *record = static_cast<CallRecord *>(std::calloc(1, sizeof(CallRecord)));
  if (record == nullptr) {
    write_message(message, message_context_alloc);
    return nullptr;
  }
  take_snapshot_awaiting_values(&record->arguments);
  return record;
}

// True when some argument has no value (SQL NULL, or none yet).
inline bool some_value_missing(const UDF_ARGS *args) noexcept {
  for (unsigned i = 0; i < args->arg_count; ++i) {
    if (args->args[i] == nullptr) return true;
  }
  return false;
}

// build_call_record for an init that runs with the values. A refusal while
// the server executes a prepared statement and some argument has no value
// is left in the record for the rows (row_arguments_accepted): the server
// prepares a statement again inside an execution when a table it reads
// has changed, and initialises each call then with no values and runs no
// row against it, so a refusal there would fail every execution until the
// application prepared the statement anew; and when a prepared statement
// runs again the server gives a scalar subquery's value to the rows only.
// Null (message written) when the refusal stands at init.
template <typename Builder>
CallRecord *build_record_at_execution(UDF_ARGS *args, char *message,
                                      Builder build,
                                      const ArgumentTable &table) noexcept {
  char refusal[message_limit];
  CallRecord *record = build_call_record(args, refusal, build, table);
  if (record != nullptr) return record;
  if (!server_is_executing_prepared() || !some_value_missing(args)) {
    std::memcpy(message, refusal, std::strlen(refusal) + 1);
    return nullptr;
  }
  record = build_record_awaiting_values(message);
  if (record != nullptr) std::memcpy(record->refusal, refusal, sizeof refusal);
  return record;
}

// The message for a row whose argument at `position` is not what the call
// was set up with.
inline const char *changed_argument_message(const ArgumentTable &table,
                                            unsigned count,
                                            unsigned position) noexcept {
  const ArgumentRule *rule = rule_at(table, count, position);
  return rule != nullptr && rule->changed != nullptr ? rule->changed
                                                     : table.usage;
}

// The row entries' first step; false when the row must fail, and then the
// statement fails too. A record holding a refusal
// (build_record_at_execution) is built now from the row's arguments, which
// have the values that init lacked where the server supplies them only to
// the rows (a scalar subquery when a prepared statement or a routine's
// statement runs again); when the row's arguments are refused too, the
// refusal is raised with the row's message. Otherwise the row's arguments
// must be what init saw: a row with another value (a column, which has no
// value at init, or in a prepared statement a value other than the first
// row's) would be answered from values that are not its own, so it raises
// the refusal that names the argument.
template <typename Builder>
bool row_arguments_accepted(CallRecord *record, const UDF_ARGS *args,
                            const char *function, Builder build,
                            const ArgumentTable &table) noexcept {
  if (record->refusal[0] == '\0') {
    unsigned changed = first_changed_argument(&record->arguments, args);
    if (changed == no_changed_argument) return true;
    raise_init_refusal(
        function, changed_argument_message(table, args->arg_count, changed));
    return false;
  }
  char refusal[message_limit];
  if (!build(&record->context, args, refusal)) {
    raise_init_refusal(function, refusal);
    return false;
  }
  if (!take_argument_snapshot(&record->arguments, args, table,
                              &record->context)) {
    free_argon2_context(&record->context);
    raise_init_refusal(function, message_context_alloc);
    return false;
  }
  record->refusal[0] = '\0';
  return true;
}

// The release entry of both functions.
inline void release_call_record(UDF_INIT *initid) noexcept {
  CallRecord *record = call_record(initid);
  if (record == nullptr) return;
  free_call_record(record);
  initid->ptr = nullptr;
}
