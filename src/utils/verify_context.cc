// SPDX-License-Identifier: BSD-3-Clause
// Argument checks, prefix test and decoding for argon2_pverify(), reading
// the positions and bounds from its argument table. The first
// failing check writes the only message; every failure goes through
// release_and_fail(), which releases what the context owns so far.
#include "utils/verify_context.h"

#include <cstdlib>
#include <cstring>

#include "encoding/encoding.h"
#include "utils/context_buffers.h"
#include "utils/buffer_sizes.h"
#include "utils/message.h"
#include "utils/password_copy.h"
#include "utils/verify_arguments.h"

namespace {

constexpr char hash_prefix[] = "$argon2id$";
constexpr size_t hash_prefix_length = sizeof hash_prefix - 1;

// The hash argument with a NUL behind it: the reader takes NUL-terminated
// text, and a NUL inside the argument ends the text there.
char *copy_as_text(ArgumentValue hash) noexcept {
  auto *copy = static_cast<char *>(std::malloc(hash.length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, hash.value, hash.length);
  copy[hash.length] = '\0';
  return copy;
}

// strncmp stops at the copy's NUL, so a shorter text simply differs.
bool has_argon2id_prefix(const char *text) noexcept {
  return std::strncmp(text, hash_prefix, hash_prefix_length) == 0;
}

// Decodes the copy of the hash into the context; false with the message.
bool decode_hash(Argon2_Context *context, ArgumentValue hash,
                 char *message) noexcept {
  char *text = copy_as_text(hash);
  if (text == nullptr) {
    write_message(message, message_hash_alloc);
    return false;
  }
  if (!has_argon2id_prefix(text)) {
    std::free(text);
    write_message(message, message_hash_prefix);
    return false;
  }
  context->salt = static_cast<uint8_t *>(std::malloc(hash_field_capacity));
  if (context->salt == nullptr) {
    std::free(text);
    write_message(message, message_salt_alloc);
    return false;
  }
  context->saltlen = hash_field_capacity;
  // The hash string is public (it is stored in the users' tables), so the
  // copy is freed without wiping.
  int code = decode_string(context, text, Argon2_id);
  std::free(text);
  // Bytes after a NUL are text behind the tag, like any other.
  if (code == ARGON2_OK && std::memchr(hash.value, '\0', hash.length) != nullptr)
    code = ARGON2_DECODING_FAIL;
  if (code != ARGON2_OK) {
    format_message(message, message_hash_decoding, code,
                   argon2_error_message(code));
    return false;
  }
  return true;
}

}  // namespace

bool init_argon2_context_for_verify(Argon2_Context *context,
                                    const UDF_ARGS *args,
                                    char *message) noexcept {
  *context = Argon2_Context{};

  context->out = static_cast<uint8_t *>(std::malloc(hash_field_capacity));
  if (context->out == nullptr) {
    write_message(message, message_output_alloc);
    return false;
  }
  context->outlen = hash_field_capacity;

  const ArgumentRule &password = verify_rule(verify_password_argument);
  if (!take_password(context, password,
                     argument_value(args, password), message))
    return release_and_fail(context);

  const ArgumentRule &secret_rule = verify_rule(verify_secret_argument);
  const ArgumentRule &hash_rule = verify_rule(verify_hash_argument);
  ArgumentValue secret = argument_value(args, secret_rule);
  ArgumentValue hash = argument_value(args, hash_rule);
  if (secret.value != nullptr && secret.length > secret_rule.high) {
    format_message(message, secret_rule.above,
                   static_cast<int>(secret_rule.high));
    return release_and_fail(context);
  }
  // Only an empty hash is refused here: the reader bounds the rest.
  if (hash.value == nullptr || hash.length < hash_rule.low) {
    write_message(message, hash_rule.below);
    return release_and_fail(context);
  }
  if (!decode_hash(context, hash, message)) return release_and_fail(context);
  // The reader clears the secret fields, so the key is attached afterwards.
  if (secret.value != nullptr &&
      !take_copy(&context->secret, &context->secretlen, secret.value,
                 secret.length, message_secret_alloc, message))
    return release_and_fail(context);
  return true;
}
