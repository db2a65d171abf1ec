// SPDX-License-Identifier: BSD-3-Clause
// The shape of an SQL function's argument table, and where a rule of it
// stands in one call. Each function has one table (password_arguments.h,
// verify_arguments.h): the init checks read the counts and kinds from it,
// the context builders the values and their bounds.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdint>

enum class ArgumentKind {
  string,
  // Asked of the server as INT_RESULT, read as int_argument.h says.
  integer,
};

struct ArgumentRule {
  ArgumentKind kind;
  // Where the argument stands when the call has `first_count` arguments or
  // more; a rule marked `last` stands at the end of the list instead.
  unsigned position = 0;
  unsigned first_count = 0;
  bool last = false;
  // Init's message when a string argument arrives in another type.
  const char *not_string = nullptr;
  // The accepted byte lengths of a string, the accepted values of an
  // integer, with the messages when below and above ("%d" takes the
  // bound). A rule with `choices` accepts those values only, and both
  // messages take all of them.
  uint32_t low = 0;
  uint32_t high = 0;
  const char *below = nullptr;
  const char *above = nullptr;
  const uint32_t *choices = nullptr;
  unsigned choice_count = 0;
  // The default: what an argument without a value stands for (for the
  // salt, the length of the random bytes drawn in its place).
  uint32_t default_value = 0;
  // The row entries' message when a row's value is not the one the call
  // was set up with.
  const char *changed = nullptr;
  // The context field where the builder keeps its own copy of the bytes,
  // when it keeps them (null otherwise); the argument snapshot compares
  // the rows' arguments with that copy rather than hold a second one.
  uint8_t *Argon2_Context::*held_in = nullptr;
  uint32_t Argon2_Context::*held_length = nullptr;
};

// Arguments that come all together or not at all (m, t, p): a count that
// reaches into the group without covering it is refused at init.
struct ArgumentGroup {
  unsigned first = 0;
  unsigned last = 0;
  const char *incomplete = nullptr;
};

struct ArgumentTable {
  // Counts outside fewest..most are refused with `usage`.
  const char *usage;
  unsigned fewest;
  unsigned most;
  ArgumentGroup group;
  const ArgumentRule *rules;
  unsigned rule_count;
};

// True when a call of `count` arguments has an argument for `rule`.
constexpr bool rule_in_call(const ArgumentRule &rule, unsigned count) noexcept {
  return count >= rule.first_count;
}

// The position of `rule` in a call of `count` arguments (rule_in_call).
constexpr unsigned rule_position(const ArgumentRule &rule,
                                 unsigned count) noexcept {
  return rule.last ? count - 1 : rule.position;
}

// The rule of the argument at `position` in a call of `count` arguments;
// null when the table has none there.
constexpr const ArgumentRule *rule_at(const ArgumentTable &table,
                                      unsigned count,
                                      unsigned position) noexcept {
  for (unsigned i = 0; i < table.rule_count; ++i) {
    const ArgumentRule &rule = table.rules[i];
    if (rule_in_call(rule, count) && rule_position(rule, count) == position)
      return &rule;
  }
  return nullptr;
}

// True when a call of `count` arguments has some of the group but not all.
constexpr bool group_incomplete(const ArgumentGroup &group,
                                unsigned count) noexcept {
  return group.incomplete != nullptr && count > group.first &&
         count <= group.last;
}

// True when a call of `count` arguments has the whole group.
constexpr bool group_complete(const ArgumentGroup &group,
                              unsigned count) noexcept {
  return count > group.last;
}

// One argument as the server handed it to this entry; `value` is null
// when the argument is absent from the call or is SQL NULL (or has no
// value yet).
struct ArgumentValue {
  const char *value;
  unsigned long length;
  Item_result type;
};

inline ArgumentValue argument_value(const UDF_ARGS *args,
                                    const ArgumentRule &rule) noexcept {
  if (!rule_in_call(rule, args->arg_count)) return {};
  unsigned position = rule_position(rule, args->arg_count);
  return {args->args[position], args->lengths[position],
          args->arg_type[position]};
}
