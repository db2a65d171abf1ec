// SPDX-License-Identifier: BSD-3-Clause
// Checks of an Argon2 context, in the order the Argon2 library applies them,
// shared by the writer (before writing) and the reader (after reading).
#include "encoding/encoding.h"

namespace {
// The bounds of the Argon2 format and library, wider than the hashing
// function's own (its argument table, utils/password_arguments.h): a
// stored string may use any of them.
constexpr uint32_t format_minimum_outlen = 4;
constexpr uint32_t format_minimum_saltlen = 8;
constexpr uint32_t format_minimum_m_cost = 8;
constexpr uint32_t format_maximum_lanes = 0xFFFFFF;
}  // namespace

int validate_inputs(const Argon2_Context *context) noexcept {
  if (context == nullptr) return ARGON2_INCORRECT_PARAMETER;
  if (context->out == nullptr) return ARGON2_OUTPUT_PTR_NULL;
  if (context->outlen < format_minimum_outlen) return ARGON2_OUTPUT_TOO_SHORT;
  if (context->pwd == nullptr && context->pwdlen != 0)
    return ARGON2_PWD_PTR_MISMATCH;
  if (context->salt == nullptr) {
    return context->saltlen != 0 ? ARGON2_SALT_PTR_MISMATCH
                                 : ARGON2_SALT_TOO_SHORT;
  }
  if (context->saltlen < format_minimum_saltlen) return ARGON2_SALT_TOO_SHORT;
  if (context->secret == nullptr && context->secretlen != 0)
    return ARGON2_SECRET_PTR_MISMATCH;
  if (context->ad == nullptr && context->adlen != 0)
    return ARGON2_AD_PTR_MISMATCH;
  if (context->m_cost < format_minimum_m_cost) return ARGON2_MEMORY_TOO_LITTLE;
  // 32-bit product on purpose: it wraps for lanes >= 2^29, which the lane
  // check below then refuses.
  if (context->m_cost < static_cast<uint32_t>(8u * context->lanes))
    return ARGON2_MEMORY_TOO_LITTLE;
  if (context->t_cost == 0) return ARGON2_TIME_TOO_SMALL;
  if (context->lanes == 0) return ARGON2_LANES_TOO_FEW;
  if (context->lanes > format_maximum_lanes) return ARGON2_LANES_TOO_MANY;
  if (context->threads == 0) return ARGON2_THREADS_TOO_FEW;
  if (context->threads > format_maximum_lanes) return ARGON2_THREADS_TOO_MANY;
  if (context->allocate_cbk != nullptr && context->free_cbk == nullptr)
    return ARGON2_FREE_MEMORY_CBK_NULL;
  if (context->allocate_cbk == nullptr && context->free_cbk != nullptr)
    return ARGON2_ALLOCATE_MEMORY_CBK_NULL;
  return ARGON2_OK;
}
