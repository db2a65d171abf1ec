// The engine against libargon2's argon2_ctx, byte for byte, in both forms
// of G: a table of chosen records (RFC 9106's Argon2id vector among them)
// and a seeded random sweep over every parameter.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine_record.h"

namespace {

std::vector<uint8_t> bytes_of(size_t count, uint8_t value) {
  return std::vector<uint8_t>(count, value);
}

class EngineAgainstLibargon2 : public testing::TestWithParam<FillVariant> {};

std::string variant_name(const testing::TestParamInfo<FillVariant> &info) {
  return info.param == FillVariant::portable ? "portable" : "fastest";
}

void expect_same_tag(const EngineRecord &record, FillVariant variant) {
  SCOPED_TRACE(record.describe());
  TagResult expected = libargon2_tag(record);
  ASSERT_EQ(expected.status, ARGON2_OK) << argon2_error_message(expected.status);
  TagResult computed = engine_tag(record, variant);
  ASSERT_EQ(computed.status, ARGON2_OK);
  EXPECT_EQ(computed.tag, expected.tag);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(EngineVariants, TheFastestIsAvx2OnThisMachine) {
  // The sweeps below check the AVX2 code only where the CPU has it; say
  // when they did not.
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2: both runs used the portable code";
  EXPECT_EQ(compress_function(FillVariant::fastest), compress_avx2);
  EXPECT_EQ(compress_function(FillVariant::portable), compress_portable);
}
#else
TEST(EngineVariants, ThePortableFormIsTheOnlyOneHere) {
  // No other form is built for this architecture, so both runs of the
  // sweeps below check the portable code.
  EXPECT_FALSE(cpu_has_avx2());
  EXPECT_EQ(compress_function(FillVariant::fastest), compress_portable);
}
#endif

TEST_P(EngineAgainstLibargon2, Rfc9106VectorAndChosenRecords) {
  // RFC 9106 section 5.3: Argon2id, version 0x13.
  const EngineRecord rfc{.password = bytes_of(32, 1), .salt = bytes_of(16, 2),
                         .secret = bytes_of(8, 3), .ad = bytes_of(12, 4),
                         .m_cost = 32, .t_cost = 3, .lanes = 4};
  const std::vector<uint8_t> rfc_tag = {
      0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c, 0x08, 0xc0, 0x37,
      0xa3, 0x4a, 0x8b, 0x53, 0xc9, 0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75,
      0xb6, 0x5e, 0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
  TagResult computed = engine_tag(rfc, GetParam());
  ASSERT_EQ(computed.status, ARGON2_OK);
  EXPECT_EQ(computed.tag, rfc_tag);

  EngineRecord version_10 = rfc;
  version_10.version = ARGON2_VERSION_10;

  const EngineRecord cases[] = {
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
      // No password at all, long inputs.
      {.password = {}},
      {.password = bytes_of(1000, 0xff), .salt = bytes_of(64, 0x80),
       .secret = bytes_of(64, 7), .ad = bytes_of(32, 9)},
  };
  for (const EngineRecord &record : cases) expect_same_tag(record, GetParam());
}

// Log-uniform memory so small and large sizes both come up often.
uint32_t random_memory(std::mt19937_64 &random, uint32_t lanes) {
  std::uniform_real_distribution<double> exponent(3.0, 13.0);
  auto m = static_cast<uint32_t>(std::exp2(exponent(random)));
  return std::max(m, 8 * lanes);
}

std::vector<uint8_t> random_bytes(std::mt19937_64 &random, size_t low,
                                  size_t high) {
  std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(low, high)(random));
  for (uint8_t &byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

TEST_P(EngineAgainstLibargon2, RandomSweep) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 120; ++i) {
    EngineRecord record;
    record.lanes = std::uniform_int_distribution<uint32_t>(1, 16)(random);
    record.m_cost = random_memory(random, record.lanes);
    record.t_cost = std::uniform_int_distribution<uint32_t>(1, 4)(random);
    record.password = random_bytes(random, 0, 64);
    record.salt = random_bytes(random, 8, 64);
    record.secret = random_bytes(random, 0, 64);
    record.ad = random_bytes(random, 0, 32);
    record.tag_length = std::uniform_int_distribution<uint32_t>(4, 1024)(random);
    record.version = random() % 2 ? ARGON2_VERSION_13 : ARGON2_VERSION_10;
    expect_same_tag(record, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, EngineAgainstLibargon2,
                         testing::Values(FillVariant::fastest,
                                         FillVariant::portable),
                         variant_name);

// The record check gives libargon2's codes for libargon2's reasons.
TEST(EngineRecordCheck, RefusesWhatLibargon2Refuses) {
  const EngineRecord cases[] = {
      {.m_cost = 7},
      {.m_cost = 15, .lanes = 2},
      {.t_cost = 0},
      {.lanes = 0},
      {.salt = bytes_of(7, 1)},
      {.tag_length = 3},
  };
  for (const EngineRecord &record : cases) {
    SCOPED_TRACE(record.describe());
    TagResult expected = libargon2_tag(record);
    EXPECT_NE(expected.status, ARGON2_OK);
    EXPECT_EQ(engine_tag(record, FillVariant::fastest).status, expected.status);
  }
}

}  // namespace
