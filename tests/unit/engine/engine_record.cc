// SPDX-License-Identifier: BSD-3-Clause
// Both computations see the same record; each writes into its own buffer.
#include "engine/engine_record.h"

#include <iostream>

std::string EngineRecord::describe() const {
  return "m=" + std::to_string(m_cost) + " t=" + std::to_string(t_cost) +
         " p=" + std::to_string(lanes) + " v=" + std::to_string(version) +
         " pwd=" + std::to_string(password.size()) +
         " salt=" + std::to_string(salt.size()) +
         " secret=" + std::to_string(secret.size()) +
         " ad=" + std::to_string(ad.size()) +
         " tag=" + std::to_string(tag_length);
}

Argon2_Context context_of(EngineRecord &record, std::vector<uint8_t> &out) {
  out.assign(record.tag_length, 0);
  Argon2_Context context{};
  context.out = out.data();
  context.outlen = record.tag_length;
  context.pwd = record.password.empty() ? nullptr : record.password.data();
  context.pwdlen = static_cast<uint32_t>(record.password.size());
  context.salt = record.salt.data();
  context.saltlen = static_cast<uint32_t>(record.salt.size());
  static uint8_t no_bytes[1];
  context.secret = !record.secret.empty() ? record.secret.data()
                   : record.empty_secret_key ? no_bytes
                                             : nullptr;
  context.secretlen = static_cast<uint32_t>(record.secret.size());
  context.ad = record.ad.empty() ? nullptr : record.ad.data();
  context.adlen = static_cast<uint32_t>(record.ad.size());
  context.t_cost = record.t_cost;
  context.m_cost = record.m_cost;
  context.lanes = context.threads = record.lanes;
  context.version = record.version;
  return context;
}

TagResult libargon2_tag(EngineRecord record) {
  TagResult result;
  Argon2_Context context = context_of(record, result.tag);
  result.status = argon2_ctx(&context, Argon2_id);
  return result;
}

TagResult engine_tag(EngineRecord record, FormOfG variant,
                     ComputationWatcher *watcher) {
  TagResult result;
  Argon2_Context context = context_of(record, result.tag);
  result.status = engine_compute_tag(&context, watcher, variant);
  return result;
}

bool runs_here_or_say(FormOfG form) {
  if (cpu_runs(form)) return true;
  std::cout << "[ SKIPPED  ] the " << form_name(form)
            << " form of G: this CPU or its OS cannot run it\n";
  return false;
}

namespace {

std::vector<uint8_t> bytes_of(size_t count, uint8_t value) {
  return std::vector<uint8_t>(count, value);
}

}  // namespace

EngineRecord rfc9106_record() {
  return {.password = bytes_of(32, 1), .salt = bytes_of(16, 2),
          .secret = bytes_of(8, 3), .ad = bytes_of(12, 4),
          .m_cost = 32, .t_cost = 3, .lanes = 4};
}

std::vector<EngineRecord> chosen_records() {
  const EngineRecord rfc = rfc9106_record();
  EngineRecord version_10 = rfc;
  version_10.version = ARGON2_VERSION_10;
  return {
      rfc,
      version_10,
      // The defaults of argon2_password.
      {.m_cost = 65536, .t_cost = 3},
      // Address blocks beyond the first (segments over 128 blocks), data
      // dependence in later passes, several lanes referencing each other.
      {.m_cost = 4096, .t_cost = 2, .lanes = 3},
      {.m_cost = 4096, .t_cost = 2, .lanes = 3, .version = ARGON2_VERSION_10},
      // Memory below 8 blocks per lane is raised; not a multiple of 4p is
      // rounded down.
      {.m_cost = 8, .lanes = 1},
      {.m_cost = 131, .t_cost = 2, .lanes = 5},
      {.m_cost = 128, .lanes = 16},
      // Tags: the shortest, one H' block, the first chained length, long.
      {.tag_length = 4},
      {.tag_length = 64},
      {.tag_length = 65},
      {.tag_length = 1024},
      // No password at all, one with NUL and high bytes, long inputs, an
      // empty secret key given as a non-null pointer (as the SQL functions
      // pass ''), the most passes argon2_password allows.
      {.password = {}},
      {.password = {'p', 0, 's', 0xff, 0x80, 0xc3, 0xa9}},
      {.empty_secret_key = true, .m_cost = 8},
      {.m_cost = 1023, .t_cost = 10},
      {.password = bytes_of(1000, 0xff), .salt = bytes_of(64, 0x80),
       .secret = bytes_of(64, 7), .ad = bytes_of(32, 9)},
      // A length that does not fit in 16 bits.
      {.password = bytes_of(70001, 0x33)},
  };
}
