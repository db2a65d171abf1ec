// argon2_pverify(): the verification function's three entries.
#include <cstdint>

#include "functions/call_context.h"
#include "functions/entry_points.h"
#include "utils/compute_tag.h"
#include "utils/constant_time.h"
#include "utils/verify_context.h"

namespace {

// Tags are compared over at most their first 32 bytes.
constexpr uint32_t compared_tag_bytes = 32;
// The decoded tag is at most this long (the reader's capacity).
constexpr uint32_t maximum_tag_length = 256;

bool all_strings(const UDF_ARGS *args) noexcept {
  for (unsigned i = 0; i < args->arg_count; ++i) {
    if (args->arg_type[i] != STRING_RESULT) return false;
  }
  return true;
}

}  // namespace

my_bool argon2_pverify_init(UDF_INIT *initid, UDF_ARGS *args,
                            char *message) noexcept {
  if (args->arg_count != 2 && args->arg_count != 3) {
    write_message(message,
                  "Usage: argon2_pverify(password, hash) o "
                  "argon2_pverify(password, secret, hash)");
    return 1;
  }
  if (!all_strings(args)) {
    write_message(message, "Error: tutti i parametri devono essere stringhe");
    return 1;
  }
  Argon2_Context *context =
      build_call_context(args, message, init_argon2_context_for_verify);
  if (context == nullptr) return 1;
  initid->maybe_null = 0;
  initid->ptr = reinterpret_cast<char *>(context);
  return 0;
}

long long argon2_pverify(UDF_INIT *initid, UDF_ARGS *, char *,
                         char *error) noexcept {
  const Argon2_Context *context = call_context(initid);
  // The fresh tag goes into a buffer of its own, so the decoded tag in the
  // record stays as it was for every row.
  uint8_t fresh[maximum_tag_length];
  Argon2_Context computation = *context;
  computation.out = fresh;
  if (compute_argon2id_tag(&computation) != ARGON2_OK) {
    clear_internal_memory(fresh, sizeof fresh);
    *error = 1;
    return 0;
  }
  uint32_t compared =
      context->outlen < compared_tag_bytes ? context->outlen : compared_tag_bytes;
  bool match = equal_in_constant_time(fresh, context->out, compared);
  clear_internal_memory(fresh, context->outlen);
  return match ? 1 : 0;
}

void argon2_pverify_deinit(UDF_INIT *initid) noexcept {
  release_call_context(initid);
}
