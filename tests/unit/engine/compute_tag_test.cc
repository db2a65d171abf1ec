// The row entries' compute function gives libargon2's tag byte for byte,
// for the records the SQL functions make (an empty secret key given as a
// non-null pointer included) and for lanes, salts, secrets, versions and
// tag lengths of every kind.
#include <gtest/gtest.h>

#include <argon2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utils/compute_tag.h"

namespace {

struct Record {
  std::string password;
  std::vector<uint8_t> salt = std::vector<uint8_t>(16, 0x5a);
  std::vector<uint8_t> secret;
  // An empty secret key given as a non-null pointer, as the SQL functions
  // pass '' for the secret.
  bool empty_secret_key = false;
  uint32_t m_cost = 8;
  uint32_t t_cost = 1;
  uint32_t lanes = 1;
  uint32_t tag_length = 32;
  uint32_t version = ARGON2_VERSION_13;
};

Argon2_Context context_for(Record &record, std::vector<uint8_t> &out) {
  out.assign(record.tag_length, 0);
  Argon2_Context context{};
  context.out = out.data();
  context.outlen = record.tag_length;
  context.pwd = reinterpret_cast<uint8_t *>(record.password.data());
  context.pwdlen = static_cast<uint32_t>(record.password.size());
  context.salt = record.salt.data();
  context.saltlen = static_cast<uint32_t>(record.salt.size());
  static uint8_t no_bytes[1];
  context.secret = !record.secret.empty() ? record.secret.data()
                   : record.empty_secret_key ? no_bytes
                                             : nullptr;
  context.secretlen = static_cast<uint32_t>(record.secret.size());
  context.t_cost = record.t_cost;
  context.m_cost = record.m_cost;
  context.lanes = context.threads = record.lanes;
  context.version = record.version;
  return context;
}

// The tag libargon2 computes for the record.
std::vector<uint8_t> reference_tag(Record record) {
  std::vector<uint8_t> out;
  Argon2_Context context = context_for(record, out);
  EXPECT_EQ(argon2id_ctx(&context), ARGON2_OK);
  return out;
}

std::vector<uint8_t> computed_tag(Record record) {
  std::vector<uint8_t> out;
  Argon2_Context context = context_for(record, out);
  EXPECT_EQ(compute_argon2id_tag(&context), ARGON2_OK);
  return out;
}

std::string with_nul_and_high_bytes() {
  return std::string("pa\0ss\xff\x80w\xc3\xa9rd", 11);
}

TEST(ComputeTag, MatchesLibargon2) {
  std::vector<Record> cases;
  for (uint32_t m : {8u, 9u, 13u, 100u, 1023u, 4097u, 65536u})
    cases.push_back({.password = "password", .m_cost = m});
  for (uint32_t t = 1; t <= 10; ++t)
    cases.push_back({.password = "password", .m_cost = 64, .t_cost = t});
  for (uint32_t length : {16u, 17u, 31u, 32u, 33u, 64u, 100u})
    cases.push_back({.password = "password", .tag_length = length});
  cases.push_back({.password = with_nul_and_high_bytes(), .m_cost = 32});
  cases.push_back({.password = std::string(1000, 'x'), .m_cost = 32});
  cases.push_back({.password = "password", .empty_secret_key = true});

  for (const Record &record : cases) {
    SCOPED_TRACE("m=" + std::to_string(record.m_cost) +
                 " t=" + std::to_string(record.t_cost) +
                 " len=" + std::to_string(record.tag_length));
    EXPECT_EQ(computed_tag(record), reference_tag(record));
  }
}

// Records libsodium's crypto_pwhash cannot compute.
TEST(ComputeTag, MatchesLibargon2BeyondLibsodiumsDomain) {
  struct Case {
    const char *name;
    Record record;
  };
  std::vector<Case> cases = {
      {"four lanes", {.password = "pw", .m_cost = 64, .lanes = 4}},
      {"8-byte salt", {.password = "pw", .salt = std::vector<uint8_t>(8, 1)}},
      {"32-byte salt", {.password = "pw", .salt = std::vector<uint8_t>(32, 2)}},
      {"secret key", {.password = "pw", .secret = {1, 2, 3}}},
      {"version 16", {.password = "pw", .version = ARGON2_VERSION_10}},
      {"4-byte tag", {.password = "pw", .tag_length = 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(computed_tag(c.record), reference_tag(c.record));
  }
}

TEST(ComputeTag, FailureIsReportedNotHidden) {
  Record record{.password = "pw", .m_cost = 4};  // below libargon2's minimum
  std::vector<uint8_t> out;
  Argon2_Context context = context_for(record, out);
  EXPECT_EQ(compute_argon2id_tag(&context), ARGON2_MEMORY_TOO_LITTLE);
}

}  // namespace
