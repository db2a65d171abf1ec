// Release and wipe of the context record's owned buffers.
#include "utils/context.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

void clear_internal_memory(void *buffer, size_t count) noexcept {
  if (buffer == nullptr || count == 0) return;
  // sodium_memzero is guaranteed not to be elided by the compiler.
  sodium_memzero(buffer, count);
}

uint8_t *copy_to_heap(const char *bytes, size_t length) noexcept {
  // An empty input still asks for one byte, since malloc(0) may return null and null here has to
  // mean a failed allocation.
  auto *copy = static_cast<uint8_t *>(std::malloc(length == 0 ? 1 : length));
  if (copy != nullptr && length != 0) std::memcpy(copy, bytes, length);
  return copy;
}

namespace {

void release_buffer(uint8_t **buffer, uint32_t length) noexcept {
  if (*buffer == nullptr) return;
  // The wipe must come before the free, and it covers the whole buffer only while the length field
  // still matches the allocation.
  clear_internal_memory(*buffer, length);
  std::free(*buffer);
  *buffer = nullptr;
}

}  // namespace

// Each buffer pointer ends null, so a second call does nothing and a snapshot entry that refers to
// one matches no row.
void free_argon2_context(Argon2_Context *context) noexcept {
  if (context == nullptr) return;
  release_buffer(&context->out, context->outlen);
  release_buffer(&context->salt, context->saltlen);
  release_buffer(&context->secret, context->secretlen);
  release_buffer(&context->pwd, context->pwdlen);
}
