// Reserved huge pages: where the administrator has set enough aside
// (vm.nr_hugepages), a fresh region is mapped in them; where too few are
// free, the region is mapped as without them. The tag is the same either
// way. Needs root to reserve pages, and puts the setting back after.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"

namespace {

const char nr_hugepages_path[] = "/proc/sys/vm/nr_hugepages";

// HugePages_Free from /proc/meminfo, or -1.
long free_huge_pages() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  long pages = -1;
  while (std::getline(meminfo, line)) {
    if (std::sscanf(line.c_str(), "HugePages_Free: %ld", &pages) == 1) break;
  }
  return pages;
}

long read_nr_hugepages() {
  std::ifstream file(nr_hugepages_path);
  long pages = -1;
  file >> pages;
  return file ? pages : -1;
}

bool write_nr_hugepages(long pages) {
  std::ofstream file(nr_hugepages_path);
  file << pages << '\n';
  file.close();
  return !file.fail();
}

// The page size of the mapping that holds `address`, from /proc/self/smaps
// (KiB; 0 when not found).
long kernel_page_kib(const void *address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    // A mapping's first line: "START-END perms offset ...".
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2)
      inside = start <= at && at < end;
    long kib = 0;
    if (inside && std::sscanf(line.c_str(), "KernelPageSize: %ld kB", &kib) == 1)
      return kib;
  }
  return 0;
}

// Reserves `extra` huge pages beside the ones already set, and puts the
// setting back as it was when it goes.
class ReservedHugePages {
 public:
  explicit ReservedHugePages(long extra) : before_(read_nr_hugepages()) {
    reserved_ = before_ >= 0 && write_nr_hugepages(before_ + extra) &&
                read_nr_hugepages() == before_ + extra;
  }
  ~ReservedHugePages() {
    if (before_ >= 0) write_nr_hugepages(before_);
  }
  bool reserved() const { return reserved_; }

 private:
  long before_;
  bool reserved_ = false;
};

TEST(EngineHugePages, AFreshRegionUsesReservedPagesWhenEnoughAreFree) {
  constexpr uint32_t m_cost = 65536;  // 32 huge pages
  struct Case {
    const char *name;
    long reserved;
    long expected_page_kib;
  };
  const Case cases[] = {
      // Room for this region and for one of a test running beside it.
      {"enough reserved", 80, 2048},
      {"too few reserved", 16, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    empty_block_pool();
    probe::reset();
    ReservedHugePages pages(c.reserved);
    if (!pages.reserved()) GTEST_SKIP() << "cannot reserve huge pages here (needs root)";
    if (c.expected_page_kib == 4 && free_huge_pages() >= 32)
      GTEST_SKIP() << "more huge pages were reserved here already";
    EngineRecord record{.m_cost = m_cost, .t_cost = 1};
    TagResult computed = engine_tag(record, FormOfG::fastest);
    ASSERT_EQ(computed.status, ARGON2_OK);
    EXPECT_EQ(computed.tag, libargon2_tag(record).tag);
    ASSERT_EQ(probe::mapping_count(), 1u);
    // The region waits in the pool, still mapped.
    long page_kib = kernel_page_kib(probe::mapping(0));
    if (c.expected_page_kib == 4)
      EXPECT_NE(page_kib, 2048) << "a hugetlb mapping with too few pages free";
    else
      EXPECT_EQ(page_kib, c.expected_page_kib);
    empty_block_pool();
  }
}

}  // namespace
