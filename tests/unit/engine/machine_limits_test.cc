// SPDX-License-Identifier: BSD-3-Clause
// The machine's limits read from cgroup trees the test writes: a memory
// limit on the cgroup or on any ancestor (v1 and v2), a container's view
// (the cgroup at its controller's mount root), a CPU quota rounded up, the
// fewest CPUs of the three counts, and the room left under a limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/machine_limits.h"

namespace {

constexpr uint64_t mib = uint64_t{1} << 20;
constexpr const char *v1_none = "9223372036854771712\n";

class CgroupTree : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cgroup-tree.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }

  void write(const std::string &relative, const std::string &text) {
    for (size_t at = 1; (at = relative.find('/', at)) != std::string::npos; ++at)
      mkdir((root_ + relative.substr(0, at)).c_str(), 0755);
    std::ofstream(root_ + relative) << text;
  }
  CgroupMemory memory(const std::string &proc_cgroup) {
    return cgroup_memory(proc_cgroup.c_str(), root_.c_str());
  }
  uint32_t quota(const std::string &proc_cgroup) {
    return cgroup_cpu_quota(proc_cgroup.c_str(), root_.c_str());
  }

  std::string root_;
};

// v1: the cgroup's own limit, an ancestor's (a slice), the kernel's
// hierarchical one where the ancestors are not visible, the smallest of
// them all; the usage files are those of the cgroup whose limit it is.
TEST_F(CgroupTree, AV1LimitOnTheCgroupOrAnyAncestor) {
  write("/memory/memory.limit_in_bytes", v1_none);
  write("/memory/own/server/memory.limit_in_bytes", "268435456\n");
  write("/memory/slice/memory.limit_in_bytes", "1073741824\n");
  write("/memory/slice/server/memory.limit_in_bytes", v1_none);
  write("/memory/slice/server/memory.stat", "cache 0\nhierarchical_memory_limit 1073741824\n");
  write("/memory/hidden/server/memory.limit_in_bytes", v1_none);
  write("/memory/hidden/server/memory.stat", "hierarchical_memory_limit 536870912\n");
  write("/memory/both/memory.limit_in_bytes", "536870912\n");
  write("/memory/both/server/memory.limit_in_bytes", "805306368\n");
  struct Case {
    const char *proc_cgroup;
    uint64_t limit;
    const char *usage_in;  // the directory under root_, "" for none
  };
  const Case cases[] = {
      {"9:name=systemd:/\n4:memory:/own/server\n0::/\n", 256 * mib, "/memory/own/server"},
      {"4:cpu,memory,pids:/own/server\n", 256 * mib, "/memory/own/server"},
      {"4:memory:/slice/server\n", 1024 * mib, "/memory/slice"},
      {"4:memory:/hidden/server\n", 512 * mib, "/memory/hidden/server"},
      {"4:memory:/both/server\n", 512 * mib, "/memory/both"},
      {"4:memory:/\n", UINT64_MAX, ""},
      {"4:cpu,pids:/own/server\n", UINT64_MAX, ""},
      {"4:memoryx:/own/server\n", UINT64_MAX, ""},
      {"", UINT64_MAX, ""},
  };
  for (const Case &c : cases) {
    const CgroupMemory found = memory(c.proc_cgroup);
    EXPECT_EQ(found.limit, c.limit) << c.proc_cgroup;
    const std::string usage = *c.usage_in ? root_ + c.usage_in + "/memory.usage_in_bytes" : "";
    EXPECT_EQ(std::string(found.usage_file), usage) << c.proc_cgroup;
  }
}

// Docker on v1 bind-mounts the container's cgroup at the controller's
// mount point, while /proc/self/cgroup still names the host's path; a
// cgroup namespace shows the container's cgroup as "0::/" at the root.
TEST_F(CgroupTree, AContainersViewOfItsOwnCgroup) {
  write("/memory/memory.limit_in_bytes", "1073741824\n");
  write("/memory/memory.stat", "hierarchical_memory_limit 1073741824\n");
  EXPECT_EQ(memory("4:memory:/docker/0123abcd\n").limit, 1024 * mib);
  EXPECT_EQ(std::string(memory("4:memory:/docker/0123abcd\n").usage_file),
            root_ + "/memory/memory.usage_in_bytes");
}

TEST_F(CgroupTree, AContainersCgroupNamespaceOnV2) {
  write("/memory.max", "2147483648\n");
  write("/memory.high", "max\n");
  EXPECT_EQ(memory("0::/\n").limit, 2048 * mib);
  EXPECT_EQ(std::string(memory("0::/\n").usage_file), root_ + "/memory.current");
}

// v2: memory.max and memory.high of the cgroup and of every ancestor, the
// smallest of them.
TEST_F(CgroupTree, AV2LimitOnTheCgroupOrAnyAncestor) {
  write("/db.slice/memory.max", "1073741824\n");
  write("/db.slice/memory.high", "max\n");
  write("/db.slice/mariadb.service/memory.max", "max\n");
  write("/db.slice/mariadb.service/memory.high", "805306368\n");
  write("/free.slice/memory.max", "max\n");
  write("/free.slice/x.service/memory.max", "max\n");
  EXPECT_EQ(memory("0::/db.slice/mariadb.service\n").limit, 768 * mib);
  EXPECT_EQ(std::string(memory("0::/db.slice/mariadb.service\n").usage_file),
            root_ + "/db.slice/mariadb.service/memory.current");
  write("/db.slice/memory.high", "536870912\n");
  EXPECT_EQ(memory("0::/db.slice/mariadb.service\n").limit, 512 * mib);
  EXPECT_EQ(std::string(memory("0::/db.slice/mariadb.service\n").usage_file),
            root_ + "/db.slice/memory.current");
  EXPECT_EQ(memory("0::/free.slice/x.service\n").limit, UINT64_MAX);
  EXPECT_EQ(memory("0::/missing.slice\n").limit, UINT64_MAX);
}

// Whole CPUs rounded up, at least one; the smallest along the path; v1's
// quota of -1 and v2's "max" mean none.
TEST_F(CgroupTree, ACpuQuotaOnTheCgroupOrAnyAncestor) {
  write("/cpu,cpuacct/db/cpu.cfs_quota_us", "250000\n");
  write("/cpu,cpuacct/db/cpu.cfs_period_us", "100000\n");
  write("/cpu,cpuacct/db/server/cpu.cfs_quota_us", "-1\n");
  write("/cpu,cpuacct/db/server/cpu.cfs_period_us", "100000\n");
  write("/cpu,cpuacct/tiny/cpu.cfs_quota_us", "1000\n");
  write("/cpu,cpuacct/tiny/cpu.cfs_period_us", "100000\n");
  write("/cpu,cpuacct/none/cpu.cfs_quota_us", "-1\n");
  write("/cpu,cpuacct/none/cpu.cfs_period_us", "100000\n");
  write("/app.slice/cpu.max", "400000 100000\n");
  write("/app.slice/db.service/cpu.max", "max 100000\n");
  write("/app.slice/small.service/cpu.max", "200000 100000\n");
  EXPECT_EQ(quota("3:cpu,cpuacct:/db/server\n"), 3u);
  EXPECT_EQ(quota("3:cpu,cpuacct:/tiny\n"), 1u);
  EXPECT_EQ(quota("3:cpu,cpuacct:/none\n"), 0u);
  EXPECT_EQ(quota("3:cpuset:/db/server\n"), 0u);
  EXPECT_EQ(quota("0::/app.slice/db.service\n"), 4u);
  EXPECT_EQ(quota("0::/app.slice/small.service\n"), 2u);
  EXPECT_EQ(quota("0::/\n"), 0u);
}

TEST(MachineLimits, TheFewestCpus) {
  struct Case {
    uint32_t online, affinity, quota;
    uint32_t cpus;
    const char *source;
  };
  const Case cases[] = {
      {15, 15, 0, 15, "online"}, {15, 4, 0, 4, "affinity"}, {15, 4, 2, 2, "CPU quota"},
      {15, 0, 16, 15, "online"}, {15, 2, 2, 2, "affinity"}, {0, 0, 0, 1, "online"},
  };
  for (const Case &c : cases) {
    const CpuCount count = fewest_cpus(c.online, c.affinity, c.quota);
    EXPECT_EQ(count.cpus, c.cpus) << c.online << " " << c.affinity << " " << c.quota;
    EXPECT_STREQ(count.source, c.source);
  }
}

// The limit less the usage, with inactive file pages (which the kernel
// drops before it kills) not counted; none past the limit; no bound from
// it when the usage cannot be read.
TEST_F(CgroupTree, TheRoomLeftUnderALimit) {
  write("/memory/db/memory.limit_in_bytes", "1073741824\n");
  write("/memory/db/memory.usage_in_bytes", "805306368\n");
  write("/memory/db/memory.stat", "cache 1\ninactive_file 1\ntotal_inactive_file 268435456\n");
  write("/memory/full/memory.limit_in_bytes", "1073741824\n");
  write("/memory/full/memory.usage_in_bytes", "1073745920\n");
  write("/memory/unread/memory.limit_in_bytes", "1073741824\n");
  EXPECT_EQ(cgroup_memory_room(memory("4:memory:/db\n")), 512 * mib);
  EXPECT_EQ(cgroup_memory_room(memory("4:memory:/full\n")), 0u);
  EXPECT_EQ(cgroup_memory_room(memory("4:memory:/unread\n")), UINT64_MAX);
  EXPECT_EQ(cgroup_memory_room(CgroupMemory{}), UINT64_MAX);
}

}  // namespace
