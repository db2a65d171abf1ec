// What the two SQL functions' entries share: the record in UDF_INIT's ptr,
// its allocation at init and its release at deinit.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstdlib>

#include "utils/context.h"
#include "utils/message.h"

// The record left in `ptr` by a successful init.
inline Argon2_Context *call_context(UDF_INIT *initid) noexcept {
  return reinterpret_cast<Argon2_Context *>(initid->ptr);
}

// Allocates a record and runs `build` on it; null (message written, nothing
// left allocated) when either fails.
template <typename Builder>
Argon2_Context *build_call_context(UDF_ARGS *args, char *message,
                                   Builder build) noexcept {
  auto *context =
      static_cast<Argon2_Context *>(std::malloc(sizeof(Argon2_Context)));
  if (context == nullptr) {
    write_message(message, message_context_alloc);
    return nullptr;
  }
  if (!build(context, args, message)) {
    // The builder has released every buffer; the record holds no secret.
    std::free(context);
    return nullptr;
  }
  return context;
}

// The release entry of both functions.
inline void release_call_context(UDF_INIT *initid) noexcept {
  Argon2_Context *context = call_context(initid);
  if (context == nullptr) return;
  free_argon2_context(context);
  std::free(context);
  initid->ptr = nullptr;
}
