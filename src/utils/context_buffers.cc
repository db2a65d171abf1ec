// SPDX-License-Identifier: BSD-3-Clause
// Release and wipe of the buffers an Argon2 context owns.
#include "utils/context_buffers.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/message.h"

void clear_internal_memory(void *buffer, size_t count) noexcept {
  if (buffer == nullptr || count == 0) return;
  // sodium_memzero is guaranteed not to be elided by the compiler.
  sodium_memzero(buffer, count);
}

namespace {

// A heap copy of `length` bytes for a buffer the context owns; at least one
// byte is allocated, so an empty secret key still gets a buffer (malloc(0)
// may return null). Null when allocation fails.
uint8_t *copy_to_heap(const char *bytes, size_t length) noexcept {
  auto *copy = static_cast<uint8_t *>(std::malloc(length == 0 ? 1 : length));
  if (copy != nullptr && length != 0) std::memcpy(copy, bytes, length);
  return copy;
}

}  // namespace

bool take_copy(uint8_t **buffer, uint32_t *buffer_length, const char *bytes,
               unsigned long length, const char *alloc_message,
               char *message) noexcept {
  *buffer = copy_to_heap(bytes, length);
  if (*buffer == nullptr) {
    write_message(message, alloc_message);
    return false;
  }
  *buffer_length = static_cast<uint32_t>(length);
  return true;
}

namespace {

void release_buffer(uint8_t **buffer, uint32_t length) noexcept {
  if (*buffer == nullptr) return;
  clear_internal_memory(*buffer, length);
  std::free(*buffer);
  *buffer = nullptr;
}

}  // namespace

void free_argon2_context(Argon2_Context *context) noexcept {
  if (context == nullptr) return;
  release_buffer(&context->out, context->outlen);
  release_buffer(&context->salt, context->saltlen);
  release_buffer(&context->secret, context->secretlen);
  release_buffer(&context->pwd, context->pwdlen);
}

bool release_and_fail(Argon2_Context *context) noexcept {
  free_argon2_context(context);
  return false;
}
