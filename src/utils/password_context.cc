// SPDX-License-Identifier: BSD-3-Clause
// Argument checks and context building for argon2_password(), reading every
// position and bound from its argument table. The first failing check
// writes the only message; every failure goes through release_and_fail(),
// which releases what the context owns so far.
#include "utils/password_context.h"

#include <cstdlib>
#include <cstring>

#include "utils/context_buffers.h"
#include "utils/int_argument.h"
#include "utils/message.h"
#include "utils/misrouted_call.h"
#include "utils/password_copy.h"
#include "utils/password_arguments.h"
#include "utils/salt.h"

namespace {

// Turns the arguments of one call into a filled Argon2 context, one helper per argument. Each
// helper looks up its rule, fetches the value and either stores a result or writes a message and
// returns false; the builder at the end calls them in a fixed order, so that order decides which
// message a call with several bad arguments gets. Integer arguments pass through here and are
// range-checked as unsigned 32-bit values.
uint32_t integer_value(ArgumentValue argument) noexcept {
  return low_32_bits(
      read_integer_argument(argument.type, argument.value, argument.length));
}

// Takes a cost argument into *value when it has one; false with the rule's
// message when it lies outside the rule's bounds.
bool take_cost(const UDF_ARGS *args, PasswordArgument which, uint32_t *value,
               char *message) noexcept {
  const ArgumentRule &rule = password_rule(which);
  ArgumentValue argument = argument_value(args, rule);
  // No value leaves *value as the caller set it, so the default must be stored before this call.
  if (argument.value == nullptr) return true;
  uint32_t given = integer_value(argument);
  // Both bounds are inclusive: for m, 1024 passes and 1023 is refused with the text naming 1024.
  if (given < rule.low) {
    format_message(message, rule.below, static_cast<int>(rule.low));
    return false;
  }
  if (given > rule.high) {
    format_message(message, rule.above, static_cast<int>(rule.high));
    return false;
  }
  *value = given;
  return true;
}

bool take_tag_length(const UDF_ARGS *args, uint32_t *length,
                     char *message) noexcept {
  const ArgumentRule &rule = password_rule(len_argument);
  *length = rule.default_value;
  ArgumentValue argument = argument_value(args, rule);
  if (argument.value == nullptr) return true;
  uint32_t given = integer_value(argument);
  // The length must equal one of the choices; lying between them is not enough, so 48 is refused
  // although 16 and 64 enclose it.
  for (unsigned i = 0; i < rule.choice_count; ++i) {
    if (given == rule.choices[i]) {
      *length = given;
      return true;
    }
  }
  static_assert(password_rule(len_argument).choice_count == 3,
                "the tag length message names three lengths");
  format_message(message, rule.below, static_cast<int>(rule.choices[0]),
                 static_cast<int>(rule.choices[1]),
                 static_cast<int>(rule.choices[2]));
  return false;
}

bool take_secret(Argon2_Context *context, const UDF_ARGS *args,
                 char *message) noexcept {
  const ArgumentRule &rule = password_rule(secret_argument);
  ArgumentValue secret = argument_value(args, rule);
  if (secret.value == nullptr) return true;
  // No lower bound is tested, since a key of 0 bytes is valid. As length is checked first, an
  // encoded hash of more than 64 bytes gets the too-long message and only shorter ones reach the
  // next test.
  if (secret.length > rule.high) {
    format_message(message, rule.above, static_cast<int>(rule.high));
    return false;
  }
  if (looks_like_misrouted_verification(args)) {
    write_message(message, message_secret_is_hash);
    return false;
  }
  return take_copy(&context->secret, &context->secretlen, secret.value,
                   secret.length, message_secret_alloc, message);
}

bool take_salt(Argon2_Context *context, const UDF_ARGS *args,
               char *message) noexcept {
  const ArgumentRule &rule = password_rule(salt_argument);
  ArgumentValue salt = argument_value(args, rule);
  if (salt.value != nullptr) {
    if (salt.length < rule.low) {
      format_message(message, rule.below, static_cast<int>(rule.low));
      return false;
    }
    if (salt.length > rule.high) {
      format_message(message, rule.above, static_cast<int>(rule.high));
      return false;
    }
    return take_copy(&context->salt, &context->saltlen, salt.value,
                     salt.length, message_salt_alloc, message);
  }
  // From here the call gave no salt, so 16 bytes are allocated and drawn.
  context->salt = static_cast<uint8_t *>(std::malloc(rule.default_value));
  if (context->salt == nullptr) {
    write_message(message, message_salt_alloc);
    return false;
  }
  // Set before the draw, so that if the draw fails the context still holds a matching buffer and
  // length when it is released.
  context->saltlen = rule.default_value;
  if (generate_salt(context->salt, rule.default_value) != 0) {
    write_message(message, message_salt_random);
    return false;
  }
  return true;
}

}  // namespace

bool init_argon2_context_for_password(Argon2_Context *context,
                                      const UDF_ARGS *args,
                                      char *message) noexcept {
  *context = Argon2_Context{};

  // The tag length is checked before anything else, the password included.
  uint32_t tag_length;
  // Nothing is owned yet, so this failure and the next one return directly; from the password on,
  // each failure must release the context.
  if (!take_tag_length(args, &tag_length, message)) return false;
  context->out = static_cast<uint8_t *>(std::malloc(tag_length));
  if (context->out == nullptr) {
    write_message(message, message_tag_alloc);
    return false;
  }
  context->outlen = tag_length;

  if (!take_password(context, password_rule(password_argument),
                     argument_value(args, password_rule(password_argument)),
                     message))
    return release_and_fail(context);

  if (!take_secret(context, args, message)) return release_and_fail(context);
  if (!take_salt(context, args, message)) return release_and_fail(context);

  // Defaults go in first because the cost block may be skipped, or may meet an argument without a
  // value.
  context->t_cost = password_rule(t_argument).default_value;
  context->m_cost = password_rule(m_argument).default_value;
  context->lanes = password_rule(p_argument).default_value;
  // m, t and p are read only when all three are there; init refuses a
  // call with some of them.
  if (group_complete(password_arguments.group, args->arg_count)) {
    // Evaluation stops at the first refusal, so one message is written: with t = 11 and p = 64
    // only the text for t appears.
    if (!take_cost(args, m_argument, &context->m_cost, message) ||
        !take_cost(args, t_argument, &context->t_cost, message) ||
        !take_cost(args, p_argument, &context->lanes, message)) {
      return release_and_fail(context);
    }
  }
  // Copied after the cost block so that a given p reaches both fields: p = 4 means 4 lanes and 4
  // threads.
  context->threads = context->lanes;
  context->version = ARGON2_VERSION_13;
  return true;
}
