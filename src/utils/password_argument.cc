// The password argument: checks and the record's own copy.
#include "utils/password_argument.h"

#include <cstdint>

#include "utils/record_buffers.h"
#include "utils/message.h"

// The upper bound exists because pwdlen holds 32 bits: a longer length would be cut there.
// Missing, empty and oversized passwords share one message, before any allocation.
bool take_password(Argon2_Context *context, const char *value,
                   unsigned long length, char *message) noexcept {
  if (value == nullptr || length == 0 || length > UINT32_MAX) {
    write_message(message, message_password_empty);
    return false;
  }
  return take_copy(&context->pwd, &context->pwdlen, value, length,
                   message_password_alloc, message);
}
