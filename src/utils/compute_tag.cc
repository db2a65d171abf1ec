// Engine choice for the Argon2id computation. libsodium picks AVX2/SSSE3
// code at run time and is about twice as fast as Debian's portable
// libargon2, but it only covers one lane, 16-byte salts and no secret key;
// everything else goes to libargon2.
#include "utils/compute_tag.h"

#include <sodium.h>

#include <cstdint>

namespace {
constexpr uint64_t bytes_per_kib = 1024;
}

bool fast_engine_applies(const Argon2_Context *context) noexcept {
  return context->lanes == 1 &&
         context->saltlen == crypto_pwhash_argon2id_SALTBYTES &&
         context->secretlen == 0 && context->adlen == 0 &&
         context->version == ARGON2_VERSION_13 &&
         context->outlen >= crypto_pwhash_argon2id_BYTES_MIN &&
         context->t_cost >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
         context->m_cost * bytes_per_kib >= crypto_pwhash_argon2id_MEMLIMIT_MIN &&
         context->m_cost * bytes_per_kib <= crypto_pwhash_argon2id_MEMLIMIT_MAX &&
         context->flags == 0 && context->allocate_cbk == nullptr;
}

int compute_argon2id_tag(Argon2_Context *context) noexcept {
  // sodium_init() is idempotent and thread-safe; it is called here rather
  // than at load time so that loading the module does no work.
  if (fast_engine_applies(context) && sodium_init() >= 0) {
    int status = crypto_pwhash(
        context->out, context->outlen,
        reinterpret_cast<const char *>(context->pwd), context->pwdlen,
        context->salt, context->t_cost,
        static_cast<size_t>(context->m_cost * bytes_per_kib),
        crypto_pwhash_ALG_ARGON2ID13);
    // libsodium reports only -1; the likely cause at these costs is memory.
    return status == 0 ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
  }
  return argon2id_ctx(context);
}
