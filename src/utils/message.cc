// SPDX-License-Identifier: BSD-3-Clause
// Bounded writers for the host's message buffer.
#include "utils/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void write_message(char *message, const char *text) noexcept {
  // Stopping at message_limit - 1 leaves room for the NUL: a 300-byte text is cut to 255 bytes and
  // message[255] ends it.
  size_t length = strnlen(text, message_limit - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
}

void format_message(char *message, const char *format, ...) noexcept {
  va_list values;
  va_start(values, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Here message_limit already counts the NUL, so nothing is subtracted.
  std::vsnprintf(message, message_limit, format, values);
#pragma GCC diagnostic pop
  va_end(values);
}
