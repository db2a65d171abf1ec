// SPDX-License-Identifier: BSD-3-Clause
// A quarter by default: a database server gives most of its memory to its
// buffer pool, and a storm of logins must not push it into the kernel's
// out-of-memory killer, in a container least of all. The cgroup is read
// because a container's limit is far below the machine's memory.
#include "engine/memory_budget.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *budget_variable = "ARGON2ID_UDF_MEMORY_BUDGET";
constexpr uint64_t default_share = 4;
constexpr uint64_t unlimited = UINT64_MAX;
// Applies only to a bare number: 524288 is refused, while 512K, the same size, is accepted.
constexpr uint64_t least_without_unit = uint64_t{1} << 20;

MemoryBudget default_budget(const MachineLimits &limits) noexcept {
  MemoryBudget budget{unlimited, "no limit found: neither the physical memory nor a cgroup limit"};
  // Strictly below, so a tie is reported as physical memory, and a cgroup limit above the
  // machine's memory is ignored. With both at UINT64_MAX, the budget stays unlimited.
  const bool cgroup = limits.memory.limit < limits.physical_memory;
  const uint64_t memory = cgroup ? limits.memory.limit : limits.physical_memory;
  if (memory == unlimited) return budget;
  budget.bytes = memory / default_share;
  char size[32];
  describe_bytes(memory, size, sizeof size);
  std::snprintf(budget.source, sizeof budget.source, "a quarter of the %s of %s",
                cgroup ? "cgroup limit" : "physical memory", size);
  return budget;
}

}  // namespace

MemoryBudget memory_budget_from(const char *setting, const MachineLimits &limits) noexcept {
  uint64_t bytes = 0;
  if (setting == nullptr) return default_budget(limits);
  if (parse_byte_count(setting, &bytes)) {
    MemoryBudget budget{bytes, {}};
    std::snprintf(budget.source, sizeof budget.source, "%s", budget_variable);
    return budget;
  }
  // The precision in %.40s keeps a long malformed setting from flooding the log.
  std::fprintf(stderr,
               "argon2id_udf: %s='%.40s' is not a byte count of at least 1 MiB (such as "
               "4294967296 or 4G); using the default budget\n",
               budget_variable, setting);
  return default_budget(limits);
}

// The environment is looked up on each call, but machine_limits() keeps its first reading.
MemoryBudget read_memory_budget() noexcept {
  return memory_budget_from(std::getenv(budget_variable), machine_limits());
}

// `*bytes` is written only on success, so a caller's value survives a refusal.
bool parse_byte_count(const char *text, uint64_t *bytes) noexcept {
  uint64_t value = 0;
  const char *at = text;
  if (*at < '0' || *at > '9') return false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    uint64_t digit = static_cast<uint64_t>(*at - '0');
    // Tested before multiplying, since the product could wrap unnoticed. With value
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes; a 6 is refused.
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
  // A unit must be the last character, so 4GB is refused.
  if (shift != 0 && *++at != '\0') return false;
  // Keeps the shift from losing high bits: 16777215T fits, 16777216T would be 2^64 and is refused.
  if (value == 0 || value > (UINT64_MAX >> shift)) return false;
  if (shift == 0 && value < least_without_unit) return false;
  *bytes = value << shift;
  return true;
}

void describe_bytes(uint64_t bytes, char *text, unsigned long capacity) noexcept {
  const auto value = static_cast<unsigned long long>(bytes);
  // Picks the largest unit that divides evenly, so nothing is rounded: 1 GiB plus 1024 bytes
  // prints as 1048577 KiB.
  if (bytes % (uint64_t{1} << 20) == 0)
    std::snprintf(text, capacity, "%llu MiB", value >> 20);
  else if (bytes % 1024 == 0)
    std::snprintf(text, capacity, "%llu KiB", value >> 10);
  else
    std::snprintf(text, capacity, "%llu bytes", value);
}
