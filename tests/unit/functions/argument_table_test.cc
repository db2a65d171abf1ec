// SPDX-License-Identifier: BSD-3-Clause
// The argument tables themselves: every argument of every accepted count
// has exactly one rule, so that no argument escapes the kind check, the
// integer marking, the snapshot's reading of its kind or the message that
// names it when a row changes it.
#include <gtest/gtest.h>

#include <string>

#include "utils/argument_rules.h"
#include "utils/password_arguments.h"
#include "utils/verify_arguments.h"

namespace {

struct TableCase {
  const char *name;
  const ArgumentTable &table;
};

TEST(ArgumentTables, EachArgumentOfEachAcceptedCountHasOneRule) {
  const TableCase cases[] = {{"argon2_password", password_arguments},
                             {"argon2_pverify", verify_arguments}};
  for (const TableCase &c : cases) {
    for (unsigned count = c.table.fewest; count <= c.table.most; ++count) {
      for (unsigned position = 0; position < count; ++position) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) +
                     " arguments, position " + std::to_string(position));
        unsigned rules = 0;
        for (unsigned i = 0; i < c.table.rule_count; ++i) {
          const ArgumentRule &rule = c.table.rules[i];
          if (rule_in_call(rule, count) && rule_position(rule, count) == position)
            ++rules;
        }
        EXPECT_EQ(rules, 1u);
        const ArgumentRule *rule = rule_at(c.table, count, position);
        ASSERT_NE(rule, nullptr);
        if (rule->kind == ArgumentKind::string) {
          EXPECT_NE(rule->not_string, nullptr);
        }
        // A row that changes the argument is told which one it is.
        EXPECT_NE(rule->changed, nullptr);
      }
    }
  }
}

// Defaults are never checked at run time: the drawn salt, the costs and
// the tag length a call gets without those arguments must pass the checks
// the same table sets for given values.
TEST(ArgumentTables, EveryDefaultIsWithinItsOwnBounds) {
  for (PasswordArgument which : {salt_argument, m_argument, t_argument,
                                 p_argument, len_argument}) {
    SCOPED_TRACE(which);
    const ArgumentRule &rule = password_rule(which);
    EXPECT_GE(rule.default_value, rule.low);
    EXPECT_LE(rule.default_value, rule.high);
    if (rule.choices != nullptr) {
      bool chosen = false;
      for (unsigned i = 0; i < rule.choice_count; ++i)
        chosen = chosen || rule.choices[i] == rule.default_value;
      EXPECT_TRUE(chosen);
    }
  }
}

}  // namespace
