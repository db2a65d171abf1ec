// SPDX-License-Identifier: BSD-3-Clause
// The memory budget: byte counts as the environment gives them, the memory
// cgroup's limit read from a cgroup tree written by the test (v1 and v2),
// a malformed value reported and replaced by the default, and the gate
// keeping running and idle memory within the budget.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/admission_testing.h"
#include "engine/block_pool.h"
#include "engine/block_pool_testing.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"
#include "engine/memory_budget.h"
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
      {"18446744073709551616", false, 0},     {"16777216T", false, 0},
      {"0", false, 0},                        {"", false, 0},
      {"256MB", false, 0},                    {"256m", false, 0},
      {" 256M", false, 0},                    {"-1", false, 0},
      {"1.5G", false, 0},                     {"G", false, 0},
  };
  for (const Case &c : cases) {
    uint64_t bytes = 7;
    EXPECT_EQ(parse_byte_count(c.text, &bytes), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(bytes, c.ok ? c.bytes : 7) << "'" << c.text << "'";
  }
}

// A cgroup tree of the test's own: v1's memory controller (alone or
// mounted with others), v2's unified hierarchy, and neither.
class CgroupTree : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cgroup-tree.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }

  void write(const std::string &relative, const std::string &text) {
    for (size_t at = 1; (at = relative.find('/', at)) != std::string::npos; ++at)
      mkdir((root_ + relative.substr(0, at)).c_str(), 0755);
    std::ofstream(root_ + relative) << text;
  }
  uint64_t limit(const std::string &proc_cgroup) {
    return cgroup_memory_limit(proc_cgroup.c_str(), root_.c_str());
  }

  std::string root_;
};

TEST_F(CgroupTree, TheLimitOfTheProcessesMemoryCgroup) {
  write("/memory/db/server/memory.limit_in_bytes", "268435456\n");
  write("/memory/memory.limit_in_bytes", "9223372036854771712\n");
  write("/db.slice/memory.max", "536870912\n");
  write("/other.slice/memory.max", "max\n");
  EXPECT_EQ(limit("9:name=systemd:/\n6:memory:/db/server\n0::/db.slice\n"), 256 * mib);
  EXPECT_EQ(limit("4:cpu,memory,pids:/db/server\n"), 256 * mib);
  EXPECT_EQ(limit("6:memory:/\n"), uint64_t{9223372036854771712u});
  EXPECT_EQ(limit("0::/db.slice\n"), 512 * mib);
  EXPECT_EQ(limit("0::/other.slice"), UINT64_MAX);
  EXPECT_EQ(limit("4:cpu,pids:/db/server\n"), UINT64_MAX) << "no memory controller";
  EXPECT_EQ(limit("6:memory:/missing\n"), UINT64_MAX) << "no file";
  EXPECT_EQ(limit("6:memoryx:/db/server\n0::/missing\n"), UINT64_MAX);
  EXPECT_EQ(limit(""), UINT64_MAX);
}

TEST(MemoryBudget, AMalformedValueIsReportedAndTheDefaultUsed) {
  unsetenv("ARGON2ID_UDF_MEMORY_BUDGET");
  const uint64_t fallback = read_memory_budget();
  EXPECT_GT(fallback, 0u);
  setenv("ARGON2ID_UDF_MEMORY_BUDGET", "256M", 1);
  EXPECT_EQ(read_memory_budget(), 256 * mib);
  setenv("ARGON2ID_UDF_MEMORY_BUDGET", "a lot", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_memory_budget(), fallback);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("ARGON2ID_UDF_MEMORY_BUDGET='a lot' is not a byte count"),
            std::string::npos)
      << said;
  unsetenv("ARGON2ID_UDF_MEMORY_BUDGET");
}

class EngineBudget : public testing::Test {
 protected:
  void SetUp() override {
    empty_block_pool();
    set_admission_slots(4);
    set_admission_budget(100 * mib);
  }
  void TearDown() override {
    set_admission_slots(0);
    set_admission_budget(0);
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
// slots are free; one of 128 MiB, more than the whole budget, runs alone.
TEST_F(EngineBudget, ComputationsWaitForTheirBytesAndALargerOneRunsAlone) {
  Holding holder;
  std::thread holding([&] {
    EXPECT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest, &holder).status,
              ARGON2_OK);
  });
  while (!holder.asked_) usleep(1000);
  EXPECT_EQ(admission_state().bytes_used, 64 * mib);
  EngineRecord second{.salt = std::vector<uint8_t>(16, 1), .m_cost = 65536};
  TagResult computed;
  std::thread waiting([&] { computed = engine_tag(second, FormOfG::fastest); });
  while (admission_state().waiting == 0) usleep(1000);
  EXPECT_EQ(admission_state().used, 1u) << "a slot is free, the bytes are not";
  holder.released_ = true;
  holding.join();
  waiting.join();
  EXPECT_EQ(computed.tag, libargon2_tag(second).tag);

  EngineRecord larger{.m_cost = 131072};
  EXPECT_EQ(engine_tag(larger, FormOfG::fastest).tag, libargon2_tag(larger).tag);
  EXPECT_EQ(admission_state().bytes_used, 0u);
}

// Idle and running memory together stay within the budget: a fresh 48 MiB
// region beside a 64 MiB idle one would pass 100 MiB, so the idle one goes.
TEST_F(EngineBudget, IdleRegionsMakeRoomForAFreshOneWithinTheBudget) {
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 65536}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(block_pool_idle().bytes, 64 * mib);
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 49152}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(block_pool_idle().bytes, 48 * mib);
  ASSERT_EQ(engine_tag(EngineRecord{.m_cost = 32768}, FormOfG::fastest).status, ARGON2_OK);
  EXPECT_EQ(block_pool_idle().bytes, 80 * mib) << "32 MiB fits beside the 48";
}

}  // namespace
