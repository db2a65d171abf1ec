// SPDX-License-Identifier: BSD-3-Clause
// Building the call record at init or at the first row, and the rows'
// check against it (the rule is in init_deferral.h).
#include "functions/init_deferral.h"

#include <cstdlib>
#include <cstring>

#include "functions/statement_failure.h"
#include "functions/statement_phase.h"
#include "utils/argument_snapshot.h"
#include "utils/buffer_sizes.h"
#include "utils/context_buffers.h"
#include "utils/message.h"

namespace {

CallRecord *allocate_record(char *message) noexcept {
  auto *record = static_cast<CallRecord *>(std::calloc(1, sizeof(CallRecord)));
  if (record == nullptr) write_message(message, message_context_alloc);
  return record;
}

// Runs `build` on a new record's context and keeps what init saw of the
// arguments. Null (message written, nothing left allocated) when any step
// fails.
CallRecord *build_call_record(UDF_ARGS *args, char *message,
                              ContextBuilder build,
                              const ArgumentTable &table) noexcept {
  CallRecord *record = allocate_record(message);
  if (record == nullptr) return nullptr;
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

// True when some argument has no value (SQL NULL, or none yet).
bool some_value_missing(const UDF_ARGS *args) noexcept {
  for (unsigned i = 0; i < args->arg_count; ++i) {
    if (args->args[i] == nullptr) return true;
  }
  return false;
}

// The message for a row whose argument at `position` is not what the call
// was set up with.
const char *changed_argument_message(const ArgumentTable &table,
                                     unsigned count,
                                     unsigned position) noexcept {
  const ArgumentRule *rule = rule_at(table, count, position);
  return rule != nullptr && rule->changed != nullptr ? rule->changed
                                                     : table.usage;
}

}  // namespace

CallRecord *build_record_awaiting_values(char *message) noexcept {
  CallRecord *record = allocate_record(message);
  if (record != nullptr) take_snapshot_awaiting_values(&record->arguments);
  return record;
}

CallRecord *build_record_at_execution(UDF_ARGS *args, char *message,
                                      ContextBuilder build,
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

// A row that builds a waiting refusal's record and is refused raises the
// row's own message.
bool row_arguments_accepted(CallRecord *record, const UDF_ARGS *args,
                            const char *function, ContextBuilder build,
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
