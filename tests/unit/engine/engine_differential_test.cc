// SPDX-License-Identifier: BSD-3-Clause
// The engine against libargon2's argon2_ctx, byte for byte, in every form
// of G this CPU can run (the others are skipped, saying so): a table of
// chosen records (RFC 9106's Argon2id vector among them), a seeded random
// sweep over every parameter, and records with more lanes than threads on
// forced numbers of threads and of lanes interleaved on each.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine_record.h"
#include "engine/fill_segment.h"
#include "engine/test_hooks.h"

// Test names and failures show the form by name.
void PrintTo(FormOfG variant, std::ostream *out) { *out << form_name(variant); }

namespace {

std::vector<uint8_t> bytes_of(size_t count, uint8_t value) {
  return std::vector<uint8_t>(count, value);
}

// Each form is forced in turn; one this CPU cannot run is skipped, as the
// engine would not run it either.
class EngineAgainstLibargon2 : public testing::TestWithParam<FormOfG> {
 protected:
  void SetUp() override {
    if (!cpu_runs(GetParam()))
      GTEST_SKIP() << "this CPU (or its OS) cannot run the " << form_name(GetParam())
                   << " form of G: not checked here";
  }
};

std::string form_name(const testing::TestParamInfo<FormOfG> &info) {
  return form_name(info.param);
}

void expect_same_tag(const EngineRecord &record, FormOfG variant) {
  SCOPED_TRACE(record.describe());
  TagResult expected = libargon2_tag(record);
  ASSERT_EQ(expected.status, ARGON2_OK) << argon2_error_message(expected.status);
  TagResult computed = engine_tag(record, variant);
  ASSERT_EQ(computed.status, ARGON2_OK);
  EXPECT_EQ(computed.tag, expected.tag);
}

TEST(EngineVariants, EachFormIsItsOwnCodeAndFastestTheNewest) {
  // The sweeps below would pass twice over one form if forcing a form gave
  // another's code; and nothing but this sees which form the engine picks.
#if defined(__x86_64__) || defined(__i386__)
  const std::pair<FormOfG, CompressFunction> code[] = {
      {FormOfG::portable, compress_portable},
      {FormOfG::avx2, compress_avx2},
      {FormOfG::avx512, compress_avx512}};
#else
  const std::pair<FormOfG, CompressFunction> code[] = {
      {FormOfG::portable, compress_portable}};
#endif
  FormOfG newest = FormOfG::portable;
  for (const auto &[form, function] : code) {
    if (!runs_here_or_say(form)) continue;
    newest = form;
    EXPECT_EQ(compress_function(form), function) << form_name(form);
  }
  EXPECT_EQ(fastest_form(), newest);
  EXPECT_EQ(compress_function(FormOfG::fastest), compress_function(newest));
}

// The choice from the CPU's feature bits and XCR0, for CPUs and OSes this
// machine is not: the vector forms need the OS to save their registers
// (XCR0 bits 1-2 for AVX2; 5-7 as well for AVX-512), every bit of them.
TEST(EngineVariants, TheChoiceNeedsTheCpuAndEveryRegisterStateTheOsSaves) {
  struct Case {
    const char *name;
    CpuFeatures cpu;
    uint64_t xcr0;
    VectorForms expected;
  };
  constexpr CpuFeatures avx_only{.avx2 = false, .avx512f = false};
  constexpr CpuFeatures avx2{.avx2 = true, .avx512f = false};
  constexpr CpuFeatures avx512{.avx2 = true, .avx512f = true};
  const Case cases[] = {
      {"Sandy Bridge, Linux", avx_only, 0x7, {false, false}},
      {"Haswell, Linux", avx2, 0x7, {true, false}},
      {"Haswell, OS without XSAVE", avx2, 0x0, {false, false}},
      {"Haswell, OS saving x87 and SSE only", avx2, 0x3, {false, false}},
      {"Skylake-SP, Linux (PKRU too)", avx512, 0x2e7, {true, true}},
      {"Skylake-SP, OS without the AVX-512 state", avx512, 0x7, {true, false}},
      {"Skylake-SP, OS saving x87 and SSE only", avx512, 0x3, {false, false}},
      {"Sapphire Rapids, Linux with AMX tiles", avx512, 0x602e7, {true, true}},
      {"Zen 4, XCR0 without PKRU", avx512, 0xe7, {true, true}},
      {"AVX-512F hidden by a hypervisor, XCR0 still 0x2e7", avx2, 0x2e7, {true, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const VectorForms forms = forms_that_run(c.cpu, c.xcr0);
    EXPECT_EQ(forms.avx2, c.expected.avx2);
    EXPECT_EQ(forms.avx512, c.expected.avx512);
  }
  // Each needed bit taken out of Linux's XCR0 in turn (states XSETBV
  // refuses, so no OS has them): without an SSE or YMM bit no vector form
  // runs, without a mask or ZMM bit AVX2 still does.
  for (int bit : {1, 2, 5, 6, 7}) {
    SCOPED_TRACE("XCR0 0x2e7 without bit " + std::to_string(bit));
    const VectorForms forms = forms_that_run(avx512, 0x2e7 & ~(uint64_t{1} << bit));
    EXPECT_EQ(forms.avx2, bit >= 5);
    EXPECT_FALSE(forms.avx512);
  }
}

TEST_P(EngineAgainstLibargon2, Rfc9106VectorAndChosenRecords) {
  // RFC 9106 section 5.3's tag.
  const std::vector<uint8_t> rfc_tag = {
      0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c, 0x08, 0xc0, 0x37,
      0xa3, 0x4a, 0x8b, 0x53, 0xc9, 0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75,
      0xb6, 0x5e, 0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
  TagResult computed = engine_tag(rfc9106_record(), GetParam());
  ASSERT_EQ(computed.status, ARGON2_OK);
  EXPECT_EQ(computed.tag, rfc_tag);

  for (const EngineRecord &record : chosen_records()) expect_same_tag(record, GetParam());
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

INSTANTIATE_TEST_SUITE_P(EachForm, EngineAgainstLibargon2,
                         testing::ValuesIn(named_forms), form_name);

// The slots (threads) and the lanes a thread interleaves are forced, so
// the plans below run whatever the runner's CPUs.
class EngineLanesOnFewerThreads : public EngineAgainstLibargon2 {
 protected:
  void TearDown() override {
    test_hooks::set_admission_slots(0);
    test_hooks::set_lanes_per_thread(0);
  }
};

// Runs of lanes, a thread taking one run after another, the last run of a
// slice shorter; each record's segments are long enough to span several
// ranges between stop checks at every run length, or just two blocks.
// Versions 0x13 and 0x10 (whose later passes overwrite instead of XOR).
TEST_P(EngineLanesOnFewerThreads, MoreLanesThanThreadsGiveLibargon2sTag) {
  struct Plan {
    uint32_t slots;
    uint32_t lanes_per_thread;
  };
  const Plan plans[] = {{1, 2}, {2, 2}, {3, 2}, {1, 1}, {2, 3},
                        {3, 4}, {1, most_interleaved_lanes}, {5, most_interleaved_lanes}};
  const EngineRecord records[] = {
      {.m_cost = 16, .t_cost = 3, .lanes = 2},
      {.m_cost = 3 * 4 * 300, .t_cost = 2, .lanes = 3},
      {.m_cost = 5 * 4 * 130, .t_cost = 2, .lanes = 5, .version = ARGON2_VERSION_10},
      {.m_cost = 8 * 8, .t_cost = 3, .lanes = 8},
      {.m_cost = 13 * 4 * 40, .t_cost = 1, .lanes = 13},
      {.salt = bytes_of(16, 7), .m_cost = 17 * 4 * 64, .t_cost = 3, .lanes = 17},
      {.m_cost = 33 * 8, .t_cost = 2, .lanes = 33, .version = ARGON2_VERSION_10},
  };
  for (const Plan &plan : plans) {
    SCOPED_TRACE(testing::Message() << plan.slots << " slots, runs of "
                                    << plan.lanes_per_thread << " lanes");
    test_hooks::set_admission_slots(plan.slots);
    test_hooks::set_lanes_per_thread(plan.lanes_per_thread);
    for (const EngineRecord &record : records) expect_same_tag(record, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(EachForm, EngineLanesOnFewerThreads,
                         testing::ValuesIn(named_forms), form_name);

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
    EXPECT_EQ(engine_tag(record, FormOfG::fastest).status, expected.status);
  }
}

}  // namespace
