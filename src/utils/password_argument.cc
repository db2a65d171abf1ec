// The password argument: checks and the record's own copy.
#include "utils/password_argument.h"

#include <cstdint>

#include "utils/context.h"
#include "utils/message.h"

bool take_password(Argon2_Context *context, const char *value,
                   unsigned long length, char *message) noexcept {
  if (value == nullptr || length == 0 || length > UINT32_MAX) {
    write_message(message, message_password_empty);
    return false;
  }
  context->pwd = copy_to_heap(value, length);
  if (context->pwd == nullptr) {
    write_message(message, "Error: impossibile allocare memoria per la password");
    return false;
  }
  context->pwdlen = static_cast<uint32_t>(length);
  return true;
}
