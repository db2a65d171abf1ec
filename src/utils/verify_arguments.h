// SPDX-License-Identifier: BSD-3-Clause
// argon2_pverify's argument table: argon2_pverify(password, hash) and
// argon2_pverify(password, secret, hash). Every parameter of the
// computation comes from the hash string; the secret key's bound is
// argon2_password's, so that every key it accepts verifies.
#pragma once

#include "utils/argument_rules.h"
#include "utils/message.h"
#include "utils/password_arguments.h"

enum VerifyArgument : unsigned {
  verify_password_argument,
  verify_secret_argument,
  verify_hash_argument,
};

inline constexpr ArgumentRule verify_rules[] = {
    {.kind = ArgumentKind::string, .position = 0, .first_count = 2,
     .not_string = message_not_all_strings,
     .low = password_rule(password_argument).low,
     .high = password_rule(password_argument).high,
     .below = message_password_empty, .above = message_password_empty,
     .changed = message_password_changed,
     .held_in = &Argon2_Context::pwd, .held_length = &Argon2_Context::pwdlen},
    // Only in the three-argument form. Without a value: no secret key.
    {.kind = ArgumentKind::string, .position = 1, .first_count = 3,
     .not_string = message_not_all_strings,
     .low = 0, .high = password_rule(secret_argument).high,
     .above = message_secret_too_long, .changed = message_secret_changed,
     .held_in = &Argon2_Context::secret,
     .held_length = &Argon2_Context::secretlen},
    // Last in either form. Empty is refused like no value; the reader
    // bounds the rest.
    {.kind = ArgumentKind::string, .first_count = 2, .last = true,
     .not_string = message_not_all_strings,
     .low = 1, .high = UINT32_MAX,
     .below = message_hash_empty, .above = message_hash_empty,
     .changed = message_hash_changed},
};

inline constexpr ArgumentTable verify_arguments{
    .usage = message_pverify_usage,
    .fewest = 2,
    .most = 3,
    .group = {},
    .rules = verify_rules,
    .rule_count = sizeof verify_rules / sizeof verify_rules[0],
};

inline constexpr const ArgumentRule &verify_rule(VerifyArgument which) {
  return verify_rules[which];
}
