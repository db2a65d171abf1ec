// argon2_password(): the hashing function's three entries.
#include <cstring>

#include "encoding/encoding.h"
#include "functions/call_context.h"
#include "functions/entry_points.h"
#include "utils/compute_tag.h"
#include "utils/password_context.h"

namespace {

constexpr size_t result_limit = 256;

bool is_string(const UDF_ARGS *args, unsigned position) noexcept {
  return args->arg_type[position] == STRING_RESULT;
}

// Arguments 4 and later are integers; the server then hands them to the
// row calls as 64-bit integers.
void mark_cost_arguments_integer(UDF_ARGS *args) noexcept {
  for (unsigned i = 3; i < args->arg_count; ++i) args->arg_type[i] = INT_RESULT;
}

}  // namespace

my_bool argon2_password_init(UDF_INIT *initid, UDF_ARGS *args,
                             char *message) noexcept {
  if (args->arg_count < 1 || args->arg_count > 7) {
    write_message(message,
                  "Usage: argon2_password(password [, secret [, salt [, m, t, "
                  "p [, len]]]])");
    return 1;
  }
  if (!is_string(args, 0)) {
    write_message(message, "Error: password deve essere una stringa");
    return 1;
  }
  if (args->arg_count >= 2 && !is_string(args, 1)) {
    write_message(message, "Error: secret deve essere una stringa");
    return 1;
  }
  if (args->arg_count >= 3 && !is_string(args, 2)) {
    write_message(message, "Error: salt deve essere una stringa");
    return 1;
  }
  if (args->arg_count == 4 || args->arg_count == 5) {
    mark_cost_arguments_integer(args);
    write_message(message,
                  "Error: se si specificano i parametri di configurazione, "
                  "devono essere forniti tutti e tre: m, t, p");
    return 1;
  }
  // The builder reads the integer arguments in the types they arrived in
  // (the values init sees were made before it could change the types), so
  // the types are rewritten only after it has run.
  Argon2_Context *context =
      build_call_context(args, message, init_argon2_context_for_password);
  mark_cost_arguments_integer(args);
  if (context == nullptr) return 1;
  initid->maybe_null = 1;
  initid->max_length = result_limit;
  initid->ptr = reinterpret_cast<char *>(context);
  return 0;
}

char *argon2_password(UDF_INIT *initid, UDF_ARGS *, char *result,
                      unsigned long *length, char *is_null,
                      char *error) noexcept {
  Argon2_Context *context = call_context(initid);
  if (compute_argon2id_tag(context) != ARGON2_OK ||
      encode_string(result, result_limit, context, Argon2_id) != ARGON2_OK) {
    *is_null = 1;
    *error = 1;
    return nullptr;
  }
  *length = std::strlen(result);
  return result;
}

void argon2_password_deinit(UDF_INIT *initid) noexcept {
  release_call_context(initid);
}
