// SPDX-License-Identifier: BSD-3-Clause
// The memory budget: byte counts as the environment gives them, the
// default from the machine's limits, a malformed value reported and
// replaced by the default, the error log's line, and the gate keeping
// running and idle memory within the budget.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/admission.h"
#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"
#include "engine/memory_budget.h"
#include "engine/test_hooks.h"
#include "engine/test_watcher.h"

namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

TEST(MemoryBudget, ByteCounts) {
  struct Case {
    const char *text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"268435456", true, 268435456},         {"256M", true, 256 * mib},
      {"4G", true, 4096 * mib},               {"512K", true, 512 * 1024},
      {"1T", true, uint64_t{1} << 40},        {"18446744073709551615", true, UINT64_MAX},
      {"1048576", true, mib},                 {"1048575", false, 0},
      {"2048", false, 0},                     {"2K", true, 2048},
      {"18446744073709551616", false, 0},     {"99999999999999999999", false, 0},
      {"16777216T", false, 0},                {"0", false, 0},
      {"", false, 0},                         {"256MB", false, 0},
      {"256m", false, 0},                     {" 256M", false, 0},
      {"-1", false, 0},                       {"1.5G", false, 0},
      {"G", false, 0},
  };
  for (const Case &c : cases) {
    uint64_t bytes = 7;
    EXPECT_EQ(parse_byte_count(c.text, &bytes), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(bytes, c.ok ? c.bytes : 7) << "'" << c.text << "'";
  }
}

// A quarter of the smaller of the physical memory and the cgroup's limit;
// the setting when it is well formed; the default, said on standard
// error, when it is not.
TEST(MemoryBudget, TheSettingOrAQuarterOfTheSmallerLimit) {
  MachineLimits limits{{4, "online"}, 24576 * mib, {}};
  struct Case {
    const char *setting;
    uint64_t physical, cgroup;
    uint64_t bytes;
    const char *source;
  };
  const Case cases[] = {
      {nullptr, 24576 * mib, UINT64_MAX, 6144 * mib, "a quarter of the physical memory of 24576 MiB"},
      {nullptr, 24576 * mib, 1024 * mib, 256 * mib, "a quarter of the cgroup limit of 1024 MiB"},
      {nullptr, 512 * mib, 1024 * mib, 128 * mib, "a quarter of the physical memory of 512 MiB"},
      {"64M", 24576 * mib, 1024 * mib, 64 * mib, "ARGON2ID_UDF_MEMORY_BUDGET"},
      {"2048", 24576 * mib, 1024 * mib, 256 * mib, "a quarter of the cgroup limit of 1024 MiB"},
  };
  for (const Case &c : cases) {
    limits.physical_memory = c.physical;
    limits.memory.limit = c.cgroup;
    testing::internal::CaptureStderr();
    const MemoryBudget budget = memory_budget_from(c.setting, limits);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(budget.bytes, c.bytes) << budget.source;
    EXPECT_STREQ(budget.source, c.source);
    const bool malformed = c.setting != nullptr && c.bytes != 64 * mib;
    EXPECT_EQ(said.find(std::string("ARGON2ID_UDF_MEMORY_BUDGET='") +
                        (c.setting != nullptr ? c.setting : "") + "' is not a byte count") !=
                  std::string::npos,
              malformed)
        << said;
  }
}

TEST(MemoryBudget, TheLineTheErrorLogGets) {
  MemoryBudget budget{256 * mib, "a quarter of the cgroup limit of 1024 MiB"};
  char said[192];
  describe_limits(said, sizeof said, CpuCount{4, "affinity"}, budget);
  EXPECT_STREQ(said,
               "argon2id_udf: 4 CPUs (affinity), memory budget 256 MiB (a quarter of the cgroup "
               "limit of 1024 MiB)");
  budget = MemoryBudget{1536 * 1024, "ARGON2ID_UDF_MEMORY_BUDGET"};
  describe_limits(said, sizeof said, CpuCount{1, "CPU quota"}, budget);
  EXPECT_STREQ(said,
               "argon2id_udf: 1 CPU (CPU quota), memory budget 1536 KiB "
               "(ARGON2ID_UDF_MEMORY_BUDGET)");
}

class EngineBudget : public testing::Test {
 protected:
  void SetUp() override {
    empty_block_pool();
    test_hooks::set_admission_slots(4);
    test_hooks::set_admission_budget(100 * mib);
  }
  void TearDown() override {
    test_hooks::set_admission_slots(0);
    test_hooks::set_admission_budget(0);
    empty_block_pool();
  }
};

// Holds its computation at its first question until released.
class Holding final : public ComputationWatcher {
 public:
  bool should_stop() noexcept override {
    asked_ = true;
    while (!released_) usleep(1000);
    return false;
  }
  void work_done(uint64_t, uint64_t) noexcept override {}
  std::atomic<bool> asked_{false};
  std::atomic<bool> released_{false};
};

// With 100 MiB: a second 64 MiB computation waits for the first although
// slots are free; one of 36 MiB, which fills the rest exactly, does not
// wait; one of 128 MiB, more than the whole budget, fails with nothing
// mapped.
TEST_F(EngineBudget, ComputationsWaitForTheirBytesAndALargerOneFails) {
  Holding holder;
  std::thread holding([&] {
    EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest, &holder).status,
              ARGON2_OK);
  });
  while (!holder.asked_) usleep(1000);
  EXPECT_EQ(test_hooks::admission_state().bytes_used, 64 * mib);
  EngineRecord filling{.m_cost = 36864};
  EXPECT_EQ(engine_tag(filling, FormOfG::fastest).tag, libargon2_tag(filling).tag);
  EngineRecord second{.salt = std::vector<uint8_t>(16, 1), .m_cost = 65536};
  TagResult computed;
  std::thread waiting([&] { computed = engine_tag(second, FormOfG::fastest); });
  while (test_hooks::admission_state().waiting == 0) usleep(1000);
  EXPECT_EQ(test_hooks::admission_state().used, 1u) << "a slot is free, the bytes are not";
  holder.released_ = true;
  holding.join();
  waiting.join();
  EXPECT_EQ(computed.tag, libargon2_tag(second).tag);

  probe::reset();
  EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 131072}, FormOfG::fastest).status,
            engine_over_budget);
  EXPECT_EQ(probe::mapping_count(), 0u);
  EXPECT_EQ(test_hooks::admission_state().bytes_used, 0u);
}

// Idle and running memory together stay within the budget: a fresh 48 MiB
// region beside a 64 MiB idle one would pass 100 MiB, so the idle one goes.
TEST_F(EngineBudget, IdleRegionsMakeRoomForAFreshOneWithinTheBudget) {
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(test_hooks::block_pool_idle().bytes, 64 * mib);
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 49152}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(test_hooks::block_pool_idle().bytes, 48 * mib);
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 32768}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(test_hooks::block_pool_idle().bytes, 80 * mib) << "32 MiB fits beside the 48";
}

}  // namespace
