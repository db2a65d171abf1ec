// The row entries' compute function gives libargon2's tag byte for byte,
// for the records the SQL functions make (an empty secret key given as a
// non-null pointer included) and for lanes, salts, secrets, versions and
// tag lengths of every kind.
#include <gtest/gtest.h>

#include <argon2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_record.h"
#include "utils/compute_tag.h"

namespace {

std::vector<uint8_t> text(const std::string &characters) {
  return std::vector<uint8_t>(characters.begin(), characters.end());
}

// The tag libargon2 computes for the record.
std::vector<uint8_t> reference_tag(const EngineRecord &record) {
  TagResult result = libargon2_tag(record);
  EXPECT_EQ(result.status, ARGON2_OK);
  return result.tag;
}

std::vector<uint8_t> computed_tag(EngineRecord record) {
  std::vector<uint8_t> out;
  Argon2_Context context = context_of(record, out);
  EXPECT_EQ(compute_argon2id_tag(&context), ARGON2_OK);
  return out;
}

std::vector<uint8_t> with_nul_and_high_bytes() {
  return text(std::string("pa\0ss\xff\x80w\xc3\xa9rd", 11));
}

TEST(ComputeTag, MatchesLibargon2) {
  const std::vector<uint8_t> password = text("password");
  std::vector<EngineRecord> cases;
  for (uint32_t m : {8u, 9u, 13u, 100u, 1023u, 4097u, 65536u})
    cases.push_back({.password = password, .m_cost = m});
  for (uint32_t t = 1; t <= 10; ++t)
    cases.push_back({.password = password, .m_cost = 64, .t_cost = t});
  for (uint32_t length : {16u, 17u, 31u, 32u, 33u, 64u, 100u})
    cases.push_back({.password = password, .m_cost = 8, .tag_length = length});
  cases.push_back({.password = with_nul_and_high_bytes(), .m_cost = 32});
  cases.push_back({.password = std::vector<uint8_t>(1000, 'x'), .m_cost = 32});
  cases.push_back({.password = password, .empty_secret_key = true, .m_cost = 8});

  for (const EngineRecord &record : cases) {
    SCOPED_TRACE(record.describe());
    EXPECT_EQ(computed_tag(record), reference_tag(record));
  }
}

// Records libsodium's crypto_pwhash cannot compute.
TEST(ComputeTag, MatchesLibargon2BeyondLibsodiumsDomain) {
  struct Case {
    const char *name;
    EngineRecord record;
  };
  const std::vector<uint8_t> pw = text("pw");
  std::vector<Case> cases = {
      {"four lanes", {.password = pw, .m_cost = 64, .lanes = 4}},
      {"8-byte salt",
       {.password = pw, .salt = std::vector<uint8_t>(8, 1), .m_cost = 8}},
      {"32-byte salt",
       {.password = pw, .salt = std::vector<uint8_t>(32, 2), .m_cost = 8}},
      {"secret key", {.password = pw, .secret = {1, 2, 3}, .m_cost = 8}},
      {"version 16",
       {.password = pw, .m_cost = 8, .version = ARGON2_VERSION_10}},
      {"4-byte tag", {.password = pw, .m_cost = 8, .tag_length = 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(computed_tag(c.record), reference_tag(c.record));
  }
}

TEST(ComputeTag, FailureIsReportedNotHidden) {
  EngineRecord record{.password = text("pw"), .m_cost = 4};  // below libargon2's minimum
  std::vector<uint8_t> out;
  Argon2_Context context = context_of(record, out);
  EXPECT_EQ(compute_argon2id_tag(&context), ARGON2_MEMORY_TOO_LITTLE);
}

}  // namespace
