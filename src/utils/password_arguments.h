// SPDX-License-Identifier: BSD-3-Clause
// argon2_password's argument table: every position, count, kind, bound and
// default of its arguments. Stored hash strings and callers depend on each
// value; none may change.
#pragma once

#include <cstdint>

#include "utils/argument_rules.h"
#include "utils/message.h"

// The arguments by position, as the usage text names them.
enum PasswordArgument : unsigned {
  password_argument,
  secret_argument,
  salt_argument,
  m_argument,
  t_argument,
  p_argument,
  len_argument,
};

inline constexpr uint32_t tag_lengths[] = {16, 32, 64};

inline constexpr ArgumentRule password_rules[] = {
    // Empty or beyond a 32-bit length is refused like no value.
    {.kind = ArgumentKind::string, .position = password_argument,
     .first_count = 1, .not_string = message_password_not_string,
     .low = 1, .high = UINT32_MAX,
     .below = message_password_empty, .above = message_password_empty,
     .changed = message_password_changed,
     .held_in = &Argon2_Context::pwd, .held_length = &Argon2_Context::pwdlen},
    // Without a value: no secret key. An empty one is a key of 0 bytes.
    {.kind = ArgumentKind::string, .position = secret_argument,
     .first_count = 2, .not_string = message_secret_not_string,
     .low = 0, .high = 64, .above = message_secret_too_long,
     .changed = message_secret_changed,
     .held_in = &Argon2_Context::secret,
     .held_length = &Argon2_Context::secretlen},
    // Without a value: `default_value` bytes drawn from the random source.
    {.kind = ArgumentKind::string, .position = salt_argument,
     .first_count = 3, .not_string = message_salt_not_string,
     .low = 8, .high = 32,
     .below = message_salt_too_short, .above = message_salt_too_long,
     .default_value = 16, .changed = message_salt_changed,
     .held_in = &Argon2_Context::salt, .held_length = &Argon2_Context::saltlen},
    // Memory in KiB.
    {.kind = ArgumentKind::integer, .position = m_argument, .first_count = 4,
     .low = 1024, .high = 1048576,
     .below = message_m_too_low, .above = message_m_too_high,
     .default_value = 65536, .changed = message_m_changed},
    // Passes.
    {.kind = ArgumentKind::integer, .position = t_argument, .first_count = 5,
     .low = 1, .high = 10,
     .below = message_t_too_low, .above = message_t_too_high,
     .default_value = 3, .changed = message_t_changed},
    // Lanes, and as many threads.
    {.kind = ArgumentKind::integer, .position = p_argument, .first_count = 6,
     .low = 1, .high = 32,
     .below = message_p_too_low, .above = message_p_too_high,
     .default_value = 1, .changed = message_p_changed},
    // Tag length in bytes.
    {.kind = ArgumentKind::integer, .position = len_argument, .first_count = 7,
     .low = tag_lengths[0], .high = tag_lengths[2],
     .below = message_tag_length, .above = message_tag_length,
     .choices = tag_lengths, .choice_count = 3, .default_value = 32,
     .changed = message_tag_length_changed},
};

inline constexpr ArgumentTable password_arguments{
    .usage = message_password_usage,
    .fewest = 1,
    .most = 7,
    .group = {.first = m_argument, .last = p_argument,
              .incomplete = message_costs_incomplete},
    .rules = password_rules,
    .rule_count = sizeof password_rules / sizeof password_rules[0],
};

inline constexpr const ArgumentRule &password_rule(PasswordArgument which) {
  return password_rules[which];
}
