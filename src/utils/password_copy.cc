// SPDX-License-Identifier: BSD-3-Clause
// The password argument: checks and the context's own copy.
#include "utils/password_copy.h"

#include "utils/context_buffers.h"
#include "utils/message.h"

// The value is tested before its length, so a missing password never reaches take_copy. With the
// bounds 1 and UINT32_MAX that both tables give, an accepted length fits the 32-bit pwdlen.
bool take_password(Argon2_Context *context, const ArgumentRule &rule,
                   ArgumentValue password, char *message) noexcept {
  if (password.value == nullptr || password.length < rule.low) {
    write_message(message, rule.below);
    return false;
  }
  if (password.length > rule.high) {
    write_message(message, rule.above);
    return false;
  }
  return take_copy(&context->pwd, &context->pwdlen, password.value,
                   password.length, message_password_alloc, message);
}
