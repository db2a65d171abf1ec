// Both computations see the same record; each writes into its own buffer.
#include "engine/engine_record.h"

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

TagResult engine_tag(EngineRecord record, FillVariant variant,
                     ComputationWatcher *watcher) {
  TagResult result;
  Argon2_Context context = context_of(record, result.tag);
  result.status = engine_compute_tag(&context, watcher, variant);
  return result;
}
