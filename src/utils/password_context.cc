// Argument checks and record building for argon2_password(). The first
// failing check writes the only message; every failure goes through
// release_and_fail(), which releases what the record owns so far.
#include "utils/password_context.h"

#include <cstdlib>
#include <cstring>

#include "utils/record_buffers.h"
#include "utils/int_argument.h"
#include "utils/limits.h"
#include "utils/message.h"
#include "utils/password_argument.h"
#include "utils/salt.h"

namespace {

enum Position : unsigned {
  password_position = 0,
  secret_position = 1,
  salt_position = 2,
  m_position = 3,
  t_position = 4,
  p_position = 5,
  len_position = 6,
};


bool has_value(const UDF_ARGS *args, unsigned position) noexcept {
  return args->arg_count > position && args->args[position] != nullptr;
}

uint32_t integer_argument(const UDF_ARGS *args, unsigned position) noexcept {
  return low_32_bits(read_integer_argument(args->arg_type[position],
                                           args->args[position],
                                           args->lengths[position]));
}

struct Bound {
  uint32_t low;
  uint32_t high;
  const char *below;
  const char *above;
};

constexpr Bound m_bound{minimum_m_cost, maximum_m_cost, message_m_too_low,
                        message_m_too_high};
constexpr Bound t_bound{minimum_t_cost, maximum_t_cost, message_t_too_low,
                        message_t_too_high};
constexpr Bound p_bound{minimum_lanes, maximum_lanes, message_p_too_low,
                        message_p_too_high};

// Takes a cost argument into *value when it has one; false with the bound's
// message when it lies outside.
bool take_cost(const UDF_ARGS *args, unsigned position, const Bound &bound,
               uint32_t *value, char *message) noexcept {
  if (!has_value(args, position)) return true;
  uint32_t given = integer_argument(args, position);
  if (given < bound.low) {
    format_message(message, bound.below, static_cast<int>(bound.low));
    return false;
  }
  if (given > bound.high) {
    format_message(message, bound.above, static_cast<int>(bound.high));
    return false;
  }
  *value = given;
  return true;
}

bool take_tag_length(const UDF_ARGS *args, uint32_t *length,
                     char *message) noexcept {
  *length = default_tag_length;
  if (args->arg_count != most_password_arguments || !has_value(args, len_position))
    return true;
  uint32_t given = integer_argument(args, len_position);
  for (uint32_t allowed : tag_lengths) {
    if (given == allowed) {
      *length = given;
      return true;
    }
  }
  format_message(message, message_tag_length, static_cast<int>(tag_lengths[0]),
                 static_cast<int>(tag_lengths[1]), static_cast<int>(tag_lengths[2]));
  return false;
}

// argon2_pverify(password, hash) has the same shape as a two-argument
// argon2_password(password, secret). A server that runs this function's
// entries for a verification (seen on 10.11 while the functions were being
// dropped and created under load) would take the hash as the key and return
// a string where an integer was expected, which reads as a match. No key
// an application means begins like an encoded hash, so that shape is
// refused.
bool looks_like_encoded_hash(const char *bytes, unsigned long length) noexcept {
  constexpr char prefix[] = "$argon2";
  constexpr size_t prefix_length = sizeof prefix - 1;
  return length >= prefix_length && std::memcmp(bytes, prefix, prefix_length) == 0;
}

bool take_secret(Argon2_Context *context, const UDF_ARGS *args,
                 char *message) noexcept {
  if (!has_value(args, secret_position)) return true;
  unsigned long length = args->lengths[secret_position];
  if (length > maximum_secret_length) {
    format_message(message, message_secret_too_long,
                   static_cast<int>(maximum_secret_length));
    return false;
  }
  if (args->arg_count == 2 &&
      looks_like_encoded_hash(args->args[secret_position], length)) {
    write_message(message, message_secret_is_hash);
    return false;
  }
  return take_copy(&context->secret, &context->secretlen,
                   args->args[secret_position], length, message_secret_alloc,
                   message);
}

bool take_salt(Argon2_Context *context, const UDF_ARGS *args,
               char *message) noexcept {
  if (has_value(args, salt_position)) {
    unsigned long length = args->lengths[salt_position];
    if (length < minimum_salt_length) {
      format_message(message, message_salt_too_short,
                     static_cast<int>(minimum_salt_length));
      return false;
    }
    if (length > maximum_salt_length) {
      format_message(message, message_salt_too_long,
                     static_cast<int>(maximum_salt_length));
      return false;
    }
    return take_copy(&context->salt, &context->saltlen,
                     args->args[salt_position], length, message_salt_alloc,
                     message);
  }
  context->salt = static_cast<uint8_t *>(std::malloc(drawn_salt_length));
  if (context->salt == nullptr) {
    write_message(message, message_salt_alloc);
    return false;
  }
  context->saltlen = drawn_salt_length;
  if (generate_salt(context->salt, drawn_salt_length) != 0) {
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
  if (!take_tag_length(args, &tag_length, message)) return false;
  context->out = static_cast<uint8_t *>(std::malloc(tag_length));
  if (context->out == nullptr) {
    write_message(message, message_tag_alloc);
    return false;
  }
  context->outlen = tag_length;

  if (!take_password(context, args->args[password_position],
                     args->lengths[password_position], message))
    return release_and_fail(context);

  if (!take_secret(context, args, message)) return release_and_fail(context);
  if (!take_salt(context, args, message)) return release_and_fail(context);

  context->t_cost = default_t_cost;
  context->m_cost = default_m_cost;
  context->lanes = default_lanes;
  if (args->arg_count >= 6) {
    if (!take_cost(args, m_position, m_bound, &context->m_cost, message) ||
        !take_cost(args, t_position, t_bound, &context->t_cost, message) ||
        !take_cost(args, p_position, p_bound, &context->lanes, message)) {
      return release_and_fail(context);
    }
  }
  context->threads = context->lanes;
  context->version = ARGON2_VERSION_13;
  return true;
}
