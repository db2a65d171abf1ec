// SPDX-License-Identifier: BSD-3-Clause
// The misrouted-call check, over both functions' argument tables.
#include "utils/misrouted_call.h"

#include <cstddef>
#include <cstring>

#include "utils/argument_rules.h"
#include "utils/password_arguments.h"
#include "utils/verify_arguments.h"

namespace {

// The length test comes first, so memcmp never reads past a short key. sizeof counts the NUL, so
// the prefix length is 7, and "$argon2i$" and "$argon2d$" match as well as "$argon2id$".
bool looks_like_encoded_hash(const char *bytes, unsigned long length) noexcept {
  constexpr char prefix[] = "$argon2";
  constexpr size_t prefix_length = sizeof prefix - 1;
  return length >= prefix_length && std::memcmp(bytes, prefix, prefix_length) == 0;
}

}  // namespace

// In the two-argument verification the hash sits where this function's secret does, at position 1;
// calls with any other count pass.
bool looks_like_misrouted_verification(const UDF_ARGS *args) noexcept {
  if (args->arg_count != verify_arguments.fewest) return false;
  ArgumentValue secret = argument_value(args, password_rule(secret_argument));
  return secret.value != nullptr && looks_like_encoded_hash(secret.value, secret.length);
}
