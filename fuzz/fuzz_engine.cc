// SPDX-License-Identifier: BSD-3-Clause
// The module's engine against libargon2's argon2_ctx on small records: any
// version the record field can hold, 1 to 8 lanes, m up to 512 KiB, t up to
// 3, tags of 4 to 256 bytes and inputs of any length the input allows, on
// 1 to 4 threads (admission slots) interleaving 1 to 8 lanes each, as the
// input says. Every form of G this CPU can run must give libargon2's status
// and, on success, its tag.
#include <argon2.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/test_hooks.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> take(FuzzedDataProvider &input, size_t most) {
  return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, most));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t lanes = input.ConsumeIntegralInRange<uint32_t>(1, 8);
  const uint32_t m_cost = input.ConsumeIntegralInRange<uint32_t>(8 * lanes, 512);
  const uint32_t t_cost = input.ConsumeIntegralInRange<uint32_t>(1, 3);
  const uint32_t tag_length = input.ConsumeIntegralInRange<uint32_t>(4, 256);
  const uint32_t version = input.ConsumeBool() ? ARGON2_VERSION_13
                           : input.ConsumeBool() ? ARGON2_VERSION_10
                                                 : input.ConsumeIntegral<uint32_t>();
  std::vector<uint8_t> salt = take(input, 64);
  std::vector<uint8_t> secret = take(input, 64);
  std::vector<uint8_t> ad = take(input, 64);
  test_hooks::set_admission_slots(input.ConsumeIntegralInRange<uint32_t>(1, 4));
  test_hooks::set_lanes_per_thread(input.ConsumeIntegralInRange<uint32_t>(1, 8));
  std::vector<uint8_t> password = input.ConsumeRemainingBytes<uint8_t>();

  std::vector<uint8_t> expected(tag_length);
  Argon2_Context context{};
  context.out = expected.data();
  context.outlen = tag_length;
  context.pwd = password.empty() ? nullptr : password.data();
  context.pwdlen = static_cast<uint32_t>(password.size());
  // An empty salt stays a non-null pointer: both sides then say "too short".
  context.salt = salt.data() != nullptr ? salt.data() : secret.data();
  context.saltlen = static_cast<uint32_t>(salt.size());
  context.secret = secret.empty() ? nullptr : secret.data();
  context.secretlen = static_cast<uint32_t>(secret.size());
  context.ad = ad.empty() ? nullptr : ad.data();
  context.adlen = static_cast<uint32_t>(ad.size());
  context.m_cost = m_cost;
  context.t_cost = t_cost;
  context.lanes = lanes;
  // One thread in libargon2 (the tag does not depend on it): its threads per
  // slice would cost more than the computation.
  context.threads = 1;
  context.version = version;
  const int expected_status = argon2_ctx(&context, Argon2_id);

  for (FormOfG variant :
       {FormOfG::portable, FormOfG::avx2, FormOfG::avx512}) {
    if (!cpu_runs(variant)) continue;
    std::vector<uint8_t> computed(tag_length);
    context.out = computed.data();
    const int status = engine_compute_tag(&context, nullptr, variant);
    check(status == expected_status);
    if (status == ARGON2_OK) check(computed == expected);
  }
  return 0;
}
