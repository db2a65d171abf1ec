// SPDX-License-Identifier: BSD-3-Clause
// Why every ancestor: a limit is usually set on a slice or a container's
// cgroup, and the server runs in a child of it whose own files say
// "unlimited". The kernel applies the smallest limit on the path, so that
// is the one read here; the cgroup whose limit it is tells the usage that
// counts against it. Why the mount root: a container bind-mounts its own
// cgroup there (Docker on cgroup v1) or makes it the root of a cgroup
// namespace, while /proc/self/cgroup may still name the host's path.
#include "engine/machine_limits.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t unlimited = UINT64_MAX;
// cgroup v1 writes an unlimited limit as the largest page multiple.
constexpr uint64_t v1_unlimited_floor = uint64_t{1} << 62;

bool is_directory(const char *path) noexcept {
  struct stat status{};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool parse_decimal(const char *text, uint64_t *value) noexcept {
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text) return false;
  *value = parsed;
  return true;
}

// A limit file's value: a number, or "max" / v1's huge number for none.
uint64_t limit_in(const char *path) noexcept {
  char line[64];
  uint64_t bytes = 0;
  if (!read_first_line(path, line, sizeof line) || !parse_decimal(line, &bytes) ||
      bytes >= v1_unlimited_floor)
    return unlimited;
  return bytes;
}

// The value of `key` in a memory.stat file; false when it is not there.
bool stat_value(const char *path, const char *key, uint64_t *value) noexcept {
  FILE *file = std::fopen(path, "re");
  if (file == nullptr) return false;
  char line[128];
  const size_t key_length = std::strlen(key);
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ' ')
      found = parse_decimal(line + key_length + 1, value);
  }
  std::fclose(file);
  return found;
}

// One line of /proc/self/cgroup: "hierarchy-ID:controllers:path".
struct CgroupLine {
  const char *controllers;
  size_t controllers_length;
  const char *path;
  size_t path_length;
  bool unified;  // "0::path", cgroup v2
};

// Calls `use` for each line of `proc_cgroup`.
template <typename Use>
void for_each_cgroup(const char *proc_cgroup, Use use) noexcept {
  for (const char *line = proc_cgroup; *line != '\0';) {
    const char *end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    const auto length = static_cast<size_t>(end - line);
    const char *first = static_cast<const char *>(std::memchr(line, ':', length));
    const char *second =
        first != nullptr ? static_cast<const char *>(std::memchr(
                               first + 1, ':', static_cast<size_t>(end - first - 1)))
                         : nullptr;
    if (second != nullptr) {
      CgroupLine cgroup{first + 1, static_cast<size_t>(second - first - 1), second + 1,
                        static_cast<size_t>(end - second - 1), false};
      cgroup.unified = cgroup.controllers_length == 0 && first == line + 1 && line[0] == '0';
      use(cgroup);
    }
    line = *end == '\0' ? end : end + 1;
  }
}

bool has_controller(const CgroupLine &line, const char *name) noexcept {
  const size_t name_length = std::strlen(name);
  const char *end = line.controllers + line.controllers_length;
  for (const char *at = line.controllers; at < end;) {
    const char *comma =
        static_cast<const char *>(std::memchr(at, ',', static_cast<size_t>(end - at)));
    const char *stop = comma != nullptr ? comma : end;
    if (static_cast<size_t>(stop - at) == name_length && std::memcmp(at, name, name_length) == 0)
      return true;
    at = stop + 1;
  }
  return false;
}

// The directories of one cgroup: its own (`leaf`) and the mount root of
// its hierarchy (`top`), which ends the walk up.
struct CgroupDirectories {
  char top[384];
  char leaf[768];
};

// v1: the controller's mount, named as in the line ("cpu,cpuacct") or by
// the controller alone (the usual symbolic link); v2: the root itself.
bool find_directories(const CgroupLine &line, const char *root, const char *controller,
                      CgroupDirectories *found) noexcept {
  int written = line.unified
                    ? std::snprintf(found->top, sizeof found->top, "%s", root)
                    : std::snprintf(found->top, sizeof found->top, "%s/%.*s", root,
                                    static_cast<int>(line.controllers_length), line.controllers);
  if (written < 0 || static_cast<size_t>(written) >= sizeof found->top) return false;
  if (!line.unified && !is_directory(found->top)) {
    written = std::snprintf(found->top, sizeof found->top, "%s/%s", root, controller);
    if (written < 0 || static_cast<size_t>(written) >= sizeof found->top) return false;
  }
  if (!is_directory(found->top)) return false;
  // "/" names the top itself.
  size_t path_length = line.path_length;
  while (path_length > 0 && line.path[path_length - 1] == '/') --path_length;
  written = std::snprintf(found->leaf, sizeof found->leaf, "%s%.*s", found->top,
                          static_cast<int>(path_length), line.path);
  if (written < 0 || static_cast<size_t>(written) >= sizeof found->leaf) return false;
  if (!is_directory(found->leaf)) std::snprintf(found->leaf, sizeof found->leaf, "%s", found->top);
  return true;
}

// Calls `visit(directory)` for the leaf and each ancestor up to the top.
template <typename Visit>
void walk_up(const CgroupDirectories &directories, Visit visit) noexcept {
  char directory[sizeof directories.leaf];
  std::snprintf(directory, sizeof directory, "%s", directories.leaf);
  const size_t top_length = std::strlen(directories.top);
  for (;;) {
    visit(static_cast<const char *>(directory));
    char *slash = std::strrchr(directory, '/');
    if (std::strlen(directory) <= top_length || slash == nullptr) return;
    *slash = '\0';
    if (std::strlen(directory) < top_length) return;
  }
}

// A file in a directory; false when the path does not fit.
bool file_in(char *path, size_t capacity, const char *directory, const char *name) noexcept {
  const int written = std::snprintf(path, capacity, "%s/%s", directory, name);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

// Whole CPUs of a quota, rounded up; 0 for none.
uint32_t quota_cpus(uint64_t quota, uint64_t period) noexcept {
  if (period == 0) return 0;
  const uint64_t cpus = (quota + period - 1) / period;
  if (cpus > UINT32_MAX) return 0;
  return cpus < 1 ? 1 : static_cast<uint32_t>(cpus);
}

// The quota in one directory: v2's "QUOTA PERIOD" (or "max PERIOD"), v1's
// two files (a quota of -1 for none).
uint32_t quota_in(const char *directory, bool unified) noexcept {
  char path[1024];
  char line[64];
  uint64_t quota = 0;
  uint64_t period = 0;
  if (unified) {
    if (!file_in(path, sizeof path, directory, "cpu.max") ||
        !read_first_line(path, line, sizeof line) || !parse_decimal(line, &quota))
      return 0;
    const char *space = std::strchr(line, ' ');
    return space != nullptr && parse_decimal(space + 1, &period) ? quota_cpus(quota, period) : 0;
  }
  if (!file_in(path, sizeof path, directory, "cpu.cfs_quota_us") ||
      !read_first_line(path, line, sizeof line) || !parse_decimal(line, &quota) ||
      !file_in(path, sizeof path, directory, "cpu.cfs_period_us") ||
      !read_first_line(path, line, sizeof line) || !parse_decimal(line, &period))
    return 0;
  return quota_cpus(quota, period);
}

// Notes `limit` when it is the smallest yet, with the usage files of
// `directory`.
void note_limit(CgroupMemory *memory, uint64_t limit, const char *directory,
                bool unified) noexcept {
  if (limit >= memory->limit) return;
  memory->limit = limit;
  if (!file_in(memory->usage_file, sizeof memory->usage_file, directory,
               unified ? "memory.current" : "memory.usage_in_bytes") ||
      !file_in(memory->stat_file, sizeof memory->stat_file, directory, "memory.stat")) {
    memory->usage_file[0] = '\0';
    memory->stat_file[0] = '\0';
  }
}

void read_memory_limits(const CgroupDirectories &directories, bool unified,
                        CgroupMemory *memory) noexcept {
  char path[1024];
  if (!unified && file_in(path, sizeof path, directories.leaf, "memory.stat")) {
    // The kernel's own minimum over the ancestors, seen even where they
    // are not (a container's view).
    uint64_t hierarchical = unlimited;
    if (stat_value(path, "hierarchical_memory_limit", &hierarchical) &&
        hierarchical < v1_unlimited_floor)
      note_limit(memory, hierarchical, directories.leaf, unified);
  }
  walk_up(directories, [&](const char *directory) {
    // An ancestor's own limit, where it is the smaller one, is what the
    // usage is measured against.
    if (unified) {
      static constexpr const char *names[] = {"memory.max", "memory.high"};
      for (const char *name : names) {
        if (file_in(path, sizeof path, directory, name))
          note_limit(memory, limit_in(path), directory, unified);
      }
    } else if (file_in(path, sizeof path, directory, "memory.limit_in_bytes")) {
      const uint64_t limit = limit_in(path);
      // Equal to the hierarchical one: the ancestor's usage is the one
      // that counts.
      if (limit <= memory->limit) {
        memory->limit = unlimited;
        note_limit(memory, limit, directory, unified);
      }
    }
  });
}

uint32_t online_cpus() noexcept {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : static_cast<uint32_t>(online);
}

uint32_t affinity_cpus() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<uint32_t>(CPU_COUNT(&set));
}

uint64_t physical_memory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages < 1 || page < 1) return unlimited;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

constexpr const char *cgroup_root = "/sys/fs/cgroup";

// A guarded static would need the C++ runtime library, which the module
// does without: pthread_once instead.
pthread_once_t limits_once = PTHREAD_ONCE_INIT;
MachineLimits limits;

void read_limits() noexcept {
  char cgroups[4096] = {};
  FILE *file = std::fopen("/proc/self/cgroup", "re");
  if (file != nullptr) {
    const size_t read = std::fread(cgroups, 1, sizeof cgroups - 1, file);
    cgroups[read] = '\0';
    std::fclose(file);
  }
  limits.cpu = fewest_cpus(online_cpus(), affinity_cpus(), cgroup_cpu_quota(cgroups, cgroup_root));
  limits.physical_memory = physical_memory();
  limits.memory = cgroup_memory(cgroups, cgroup_root);
}

}  // namespace

bool read_first_line(const char *path, char *line, size_t capacity) noexcept {
  FILE *file = std::fopen(path, "re");
  if (file == nullptr) return false;
  const bool read = std::fgets(line, static_cast<int>(capacity), file) != nullptr;
  std::fclose(file);
  if (read) line[std::strcspn(line, "\n")] = '\0';
  return read;
}

const MachineLimits &machine_limits() noexcept {
  pthread_once(&limits_once, read_limits);
  return limits;
}

CpuCount fewest_cpus(uint32_t online, uint32_t affinity, uint32_t quota) noexcept {
  CpuCount count{online < 1 ? 1 : online, "online"};
  if (affinity != 0 && affinity < count.cpus) count = CpuCount{affinity, "affinity"};
  if (quota != 0 && quota < count.cpus) count = CpuCount{quota, "CPU quota"};
  return count;
}

uint32_t cgroup_cpu_quota(const char *proc_cgroup, const char *root) noexcept {
  uint32_t fewest = 0;
  for_each_cgroup(proc_cgroup, [&](const CgroupLine &line) {
    CgroupDirectories directories;
    if ((!line.unified && !has_controller(line, "cpu")) ||
        !find_directories(line, root, "cpu", &directories))
      return;
    walk_up(directories, [&](const char *directory) {
      const uint32_t cpus = quota_in(directory, line.unified);
      if (cpus != 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
    });
  });
  return fewest;
}

CgroupMemory cgroup_memory(const char *proc_cgroup, const char *root) noexcept {
  CgroupMemory memory;
  for_each_cgroup(proc_cgroup, [&](const CgroupLine &line) {
    CgroupDirectories directories;
    if ((!line.unified && !has_controller(line, "memory")) ||
        !find_directories(line, root, "memory", &directories))
      return;
    read_memory_limits(directories, line.unified, &memory);
  });
  return memory;
}

uint64_t cgroup_memory_room(const CgroupMemory &memory) noexcept {
  if (memory.limit == unlimited) return unlimited;
  char line[64];
  uint64_t usage = 0;
  // A usage that cannot be read leaves the budget alone to bound the
  // computations: refusing every hash for it would take every login down.
  if (!read_first_line(memory.usage_file, line, sizeof line) || !parse_decimal(line, &usage))
    return unlimited;
  uint64_t inactive = 0;
  if (!stat_value(memory.stat_file, "total_inactive_file", &inactive))
    stat_value(memory.stat_file, "inactive_file", &inactive);
  const uint64_t held = usage > inactive ? usage - inactive : 0;
  return held < memory.limit ? memory.limit - held : 0;
}
