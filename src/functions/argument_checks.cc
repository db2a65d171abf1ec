// SPDX-License-Identifier: BSD-3-Clause
// Count, kind and type checks of the init entries, read from the tables.
#include "functions/argument_checks.h"

#include "utils/message.h"

// Checks a call's argument list against a function's table and rewrites the integer arguments'
// types. The three checks change nothing in the arguments and write a message only on refusal, so
// an init can return at the first false. The rewrite replaces the arrived types, so whatever needs
// those must read them first.
bool argument_count_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept {
  if (args->arg_count < table.fewest || args->arg_count > table.most) {
    write_message(message, table.usage);
    return false;
  }
  return true;
}

bool argument_kinds_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept {
  for (unsigned position = 0; position < args->arg_count; ++position) {
    const ArgumentRule *rule = rule_at(table, args->arg_count, position);
    // Integer arguments and positions without a rule pass unchecked here.
    if (rule == nullptr || rule->kind != ArgumentKind::string) continue;
    // The match is exact: INT_RESULT, REAL_RESULT and DECIMAL_RESULT are all refused for a string
    // argument.
    if (args->arg_type[position] != STRING_RESULT) {
      write_message(message, rule->not_string);
      return false;
    }
  }
  return true;
}

void mark_integer_arguments(const ArgumentTable &table, UDF_ARGS *args) noexcept {
  for (unsigned position = 0; position < args->arg_count; ++position) {
    const ArgumentRule *rule = rule_at(table, args->arg_count, position);
    if (rule != nullptr && rule->kind == ArgumentKind::integer)
      args->arg_type[position] = INT_RESULT;
  }
}

bool argument_group_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept {
  if (group_incomplete(table.group, args->arg_count)) {
    write_message(message, table.group.incomplete);
    return false;
  }
  return true;
}
