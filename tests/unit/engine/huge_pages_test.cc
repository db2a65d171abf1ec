// SPDX-License-Identifier: BSD-3-Clause
// Reserved huge pages: where the administrator has set enough aside
// (vm.nr_hugepages), a fresh region is mapped in them; where too few are
// free, the region is mapped as without them. The tag is the same either
// way. Needs root to reserve pages. The setting is the whole host's, so
// the test changes it only when asked to (ARGON2ID_UDF_CHANGE_HUGE_PAGES=1,
// the test command's huge pages step); it then takes a lock that every run
// on the host takes before it changes it, chroots included, and a keeper
// process puts the old value back once this process ends, however it ends
// (a failed check, ctest's time limit, a signal), before the lock is free
// for the next run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/block_pool.h"
#include "engine/engine_probe.h"
#include "engine/engine_record.h"

namespace {

// vm.nr_hugepages for the 2 MiB pages. The file is also the lock: a
// chroot mounts a proc of its own (another inode for /proc/sys/vm's file)
// and has a /run of its own, but shares the host's /sys.
const char nr_hugepages_path[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";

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

// Takes the lock on the setting's file, waiting up to two minutes for
// another run to be done with it; the descriptor holding it, or -1.
int take_setting_lock() {
  int fd = open(nr_hugepages_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int tries = 0; tries < 1200; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK) break;
    const timespec pause{0, 100'000'000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
  return -1;
}

// Starts a process, outside this one's process tree (so that ctest's kill
// of a test that ran out of time does not reach it), that holds the lock
// on `lock_fd` and, once `watched_fd` reports end of file (this process has
// closed it or ended), writes `before` into the setting, then ends and so
// frees the lock. Only async-signal-safe calls after fork.
bool start_keeper(int lock_fd, int watched_fd, int unused_fd, long before) {
  char value[32];
  const int length = std::snprintf(value, sizeof value, "%ld\n", before);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    close(unused_fd);
    for (int fd = 0; fd < 1024; ++fd) {
      if (fd != lock_fd && fd != watched_fd) close(fd);
    }
    char byte;
    ssize_t got;
    do {
      got = read(watched_fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    const int setting = open(nr_hugepages_path, O_WRONLY);
    if (setting >= 0) {
      if (write(setting, value, static_cast<size_t>(length)) < 0) {
      }
      close(setting);
    }
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Reserves `extra` huge pages beside the ones already set, under the lock,
// and puts the setting back as it was when it goes (or, through the
// keeper, when the process ends first). Says why when it cannot.
class ReservedHugePages {
 public:
  explicit ReservedHugePages(long extra) {
    const char *asked = std::getenv("ARGON2ID_UDF_CHANGE_HUGE_PAGES");
    if (asked == nullptr || std::string(asked) != "1") {
      why_not_ = "changes vm.nr_hugepages, a setting of the whole host: runs only with "
                 "ARGON2ID_UDF_CHANGE_HUGE_PAGES=1";
      return;
    }
    lock_fd_ = take_setting_lock();
    if (lock_fd_ < 0) {
      why_not_ = std::string("cannot lock ") + nr_hugepages_path +
                 " (another run holding it for two minutes?)";
      return;
    }
    before_ = read_nr_hugepages();
    int ends[2];
    if (before_ < 0 || access(nr_hugepages_path, W_OK) != 0) {
      why_not_ = "cannot write vm.nr_hugepages here (needs root)";
      return;
    }
    if (pipe2(ends, O_CLOEXEC) != 0) {
      why_not_ = "no pipe for the keeper process";
      return;
    }
    watched_fd_ = ends[1];
    if (!start_keeper(lock_fd_, ends[0], ends[1], before_)) {
      close(ends[0]);
      why_not_ = "cannot start the process that puts vm.nr_hugepages back";
      return;
    }
    close(ends[0]);
    changed_ = true;
    if (!write_nr_hugepages(before_ + extra) || read_nr_hugepages() != before_ + extra)
      why_not_ = "the kernel did not reserve " + std::to_string(extra) + " huge pages";
  }
  ~ReservedHugePages() {
    if (changed_) write_nr_hugepages(before_);
    // The keeper writes the value again, then frees the lock.
    if (watched_fd_ >= 0) close(watched_fd_);
    if (lock_fd_ >= 0) close(lock_fd_);
  }
  ReservedHugePages(const ReservedHugePages &) = delete;
  ReservedHugePages &operator=(const ReservedHugePages &) = delete;

  // Empty when the pages are reserved.
  const std::string &why_not() const { return why_not_; }

 private:
  int lock_fd_ = -1;
  int watched_fd_ = -1;
  long before_ = -1;
  bool changed_ = false;
  std::string why_not_;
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
    if (!pages.why_not().empty()) GTEST_SKIP() << pages.why_not();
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
