// SPDX-License-Identifier: BSD-3-Clause
// A quarter by default: a database server gives most of its memory to its
// buffer pool, and a storm of logins must not push it into the kernel's
// out-of-memory killer, in a container least of all. The cgroup is read
// because a container's limit is far below the machine's memory.
#include "engine/memory_budget.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Works out a memory budget in bytes: the environment variable's value if it parses, otherwise a
// quarter of the smaller of physical memory and the cgroup's limit. The limit file is found from
// the process's own cgroup lines, and parse_byte_count reads both it and the variable. A memory
// figure that cannot be read counts as `unlimited`, the largest value, and so drops out of the
// minimum.
constexpr const char *budget_variable = "ARGON2ID_UDF_MEMORY_BUDGET";
constexpr uint64_t default_share = 4;
constexpr uint64_t unlimited = UINT64_MAX;

// The first line of a small file, NUL-terminated; false when unreadable.
bool read_line(const char *path, char *line, size_t capacity) noexcept {
  FILE *file = std::fopen(path, "re");
  if (file == nullptr) return false;
  bool read = std::fgets(line, static_cast<int>(capacity), file) != nullptr;
  std::fclose(file);
  if (read) line[std::strcspn(line, "\n")] = '\0';
  return read;
}

uint64_t limit_in(const char *path) noexcept {
  char line[64];
  uint64_t bytes = 0;
  // "max" is how cgroup v2 writes no limit; an unreadable or unparsable file is treated the same
  // way.
  if (!read_line(path, line, sizeof line) || std::strcmp(line, "max") == 0 ||
      !parse_byte_count(line, &bytes))
    return unlimited;
  return bytes;
}

// True when the comma-separated `controllers` include `name`.
bool has_controller(const char *controllers, size_t length, const char *name) noexcept {
  const size_t name_length = std::strlen(name);
  const char *end = controllers + length;
  for (const char *at = controllers; at < end;) {
    const char *comma = static_cast<const char *>(std::memchr(at, ',', static_cast<size_t>(end - at)));
    const char *stop = comma != nullptr ? comma : end;
    // Comparing lengths first makes only whole names match and keeps memcmp inside the entry.
    if (static_cast<size_t>(stop - at) == name_length && std::memcmp(at, name, name_length) == 0)
      return true;
    at = stop + 1;
  }
  return false;
}

uint64_t physical_memory() noexcept {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which the casts below would turn into a huge count.
  if (pages < 1 || page < 1) return unlimited;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

uint64_t default_budget() noexcept {
  // Zero-filled, so if the open fails the text is empty and cgroup_memory_limit returns
  // `unlimited`.
  char cgroups[4096] = {};
  FILE *file = std::fopen("/proc/self/cgroup", "re");
  if (file != nullptr) {
    size_t read = std::fread(cgroups, 1, sizeof cgroups - 1, file);
    cgroups[read] = '\0';
    std::fclose(file);
  }
  uint64_t memory = physical_memory();
  uint64_t limit = cgroup_memory_limit(cgroups, "/sys/fs/cgroup");
  if (limit < memory) memory = limit;
  // `unlimited` is passed on undivided, since a quarter of it would look like a real limit.
  return memory == unlimited ? unlimited : memory / default_share;
}

}  // namespace

uint64_t read_memory_budget() noexcept {
  const char *text = std::getenv(budget_variable);
  uint64_t bytes = 0;
  if (text == nullptr) return default_budget();
  if (parse_byte_count(text, &bytes)) return bytes;
  std::fprintf(stderr,
               "argon2id_udf: %s='%.40s' is not a byte count (such as 4294967296 or 4G); "
               "using the default budget\n",
               budget_variable, text);
  return default_budget();
}

bool parse_byte_count(const char *text, uint64_t *bytes) noexcept {
  uint64_t value = 0;
  const char *at = text;
  if (*at < '0' || *at > '9') return false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    uint64_t digit = static_cast<uint64_t>(*at - '0');
    // Tests value * 10 + digit against the maximum without computing it, as the product itself
    // could wrap.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  unsigned shift = 0;
  switch (*at) {
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    case '\0': break;
    default: return false;
  }
  // A suffix must end the text: "4G" passes, "4GB" does not.
  if (shift != 0 && *++at != '\0') return false;
  // Bounds the value before shifting so that no bits are lost: with T (shift 40) the largest
  // accepted number is 16777215.
  if (value == 0 || value > (UINT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

uint64_t cgroup_memory_limit(const char *proc_cgroup, const char *root) noexcept {
  char path[4096];
  for (const char *line = proc_cgroup; *line != '\0';) {
    const char *end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    // hierarchy-ID:controllers:path
    const char *first = static_cast<const char *>(std::memchr(line, ':', static_cast<size_t>(end - line)));
    // Only the first two colons separate fields; later ones belong to the path.
    const char *second =
        first != nullptr ? static_cast<const char *>(std::memchr(first + 1, ':', static_cast<size_t>(end - first - 1)))
                         : nullptr;
    if (second != nullptr) {
      const size_t controllers = static_cast<size_t>(second - first - 1);
      const int cgroup = static_cast<int>(end - second - 1);
      int written = -1;
      // A v1 line names its controllers, the v2 line has hierarchy 0 and none: "5:memory:/a" gives
      // root/memory/a/memory.limit_in_bytes, "0::/a" gives root/a/memory.max.
      if (has_controller(first + 1, controllers, "memory"))
        written = std::snprintf(path, sizeof path, "%s/memory%.*s/memory.limit_in_bytes", root,
                                cgroup, second + 1);
      else if (controllers == 0 && line[0] == '0')
        written = std::snprintf(path, sizeof path, "%s%.*s/memory.max", root, cgroup, second + 1);
      // snprintf returns the length it needed, so a truncated path is skipped. The first line that
      // yields a whole path decides, even if its limit is `unlimited`.
      if (written > 0 && static_cast<size_t>(written) < sizeof path) return limit_in(path);
    }
    line = *end == '\0' ? end : end + 1;
  }
  return unlimited;
}
