// SPDX-License-Identifier: BSD-3-Clause
// The engine's portable form of G against Debian's libargon2 (the portable
// reference code), one lane at m = 64 MiB, t = 3, with the block memory
// faulted in for both: libargon2 gets one buffer, touched before the first
// call, through its allocation callbacks; the engine reuses its idle
// region. So the table compares the fills, not the page faults. The AVX2
// form is timed beside them where the CPU has it. Rounds run interleaved;
// every tag is checked against libargon2's. BENCH_REPS sets the rounds.
#include <argon2.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "engine/engine.h"

namespace {

constexpr uint32_t m_cost = 65536;  // KiB
constexpr uint32_t t_cost = 3;
constexpr size_t tag_bytes = 32;

// The one buffer libargon2 allocates from; freeing it keeps it.
std::vector<uint8_t> library_memory(size_t{m_cost} * 1024);

int allocate_kept(uint8_t **memory, size_t bytes) {
  if (bytes > library_memory.size()) return ARGON2_MEMORY_ALLOCATION_ERROR;
  *memory = library_memory.data();
  return ARGON2_OK;
}
void free_kept(uint8_t *, size_t) {}

struct Record {
  uint8_t password[16] = "bench password!";
  uint8_t salt[16] = "saltsaltsaltsal";
  uint8_t tag[tag_bytes] = {};

  Argon2_Context context() {
    Argon2_Context c{};
    c.out = tag;
    c.outlen = tag_bytes;
    c.pwd = password;
    c.pwdlen = sizeof password;
    c.salt = salt;
    c.saltlen = sizeof salt;
    c.t_cost = t_cost;
    c.m_cost = m_cost;
    c.lanes = c.threads = 1;
    c.version = ARGON2_VERSION_13;
    c.allocate_cbk = allocate_kept;
    c.free_cbk = free_kept;
    c.flags = ARGON2_DEFAULT_FLAGS;
    return c;
  }
};

bool library_tag(uint8_t *tag) {
  Record record;
  Argon2_Context c = record.context();
  if (argon2_ctx(&c, Argon2_id) != ARGON2_OK) return false;
  std::memcpy(tag, record.tag, tag_bytes);
  return true;
}

bool engine_tag(FormOfG variant, uint8_t *tag) {
  Record record;
  Argon2_Context c = record.context();
  if (engine_compute_tag(&c, nullptr, variant) != ARGON2_OK) return false;
  std::memcpy(tag, record.tag, tag_bytes);
  return true;
}

}  // namespace

int main() {
  unsigned reps = bench::env_count("BENCH_REPS", 15);
  bool avx2 = cpu_runs(FormOfG::avx2);
  uint8_t expected[tag_bytes];
  uint8_t tag[tag_bytes];
  // Fault the memory in on both sides; the tags must agree.
  std::memset(library_memory.data(), 1, library_memory.size());
  if (!library_tag(expected) || !engine_tag(FormOfG::portable, tag) ||
      std::memcmp(tag, expected, tag_bytes) != 0) {
    std::fprintf(stderr, "the portable form's tag differs from libargon2's\n");
    return 1;
  }

  std::vector<double> library_ms, portable_ms, avx2_ms;
  bool same = true;
  for (unsigned rep = 0; rep < reps; ++rep) {
    library_ms.push_back(bench::time_ms([&] { same = library_tag(tag) && same; }));
    portable_ms.push_back(bench::time_ms([&] {
      same = engine_tag(FormOfG::portable, tag) && same;
    }));
    same = same && std::memcmp(tag, expected, tag_bytes) == 0;
    if (avx2) {
      avx2_ms.push_back(bench::time_ms([&] {
        same = engine_tag(FormOfG::avx2, tag) && same;
      }));
      same = same && std::memcmp(tag, expected, tag_bytes) == 0;
    }
  }
  if (!same) {
    std::fprintf(stderr, "a timed call failed or gave another tag\n");
    return 1;
  }

  double library = bench::median(library_ms);
  double portable = bench::median(portable_ms);
  std::printf("machine: %s\n", bench::machine_line().c_str());
  std::printf("\n== portable G vs libargon2, m=%u KiB t=%u p=1, memory faulted "
              "in (%u rounds interleaved, median ms)\n", m_cost, t_cost, reps);
  std::printf("%-28s %10.1f\n", "libargon2 (argon2_ctx)", library);
  std::printf("%-28s %10.1f   portable/libargon2 %.3f\n", "engine, portable form",
              portable, portable / library);
  if (avx2) {
    double avx2_median = bench::median(avx2_ms);
    std::printf("%-28s %10.1f   avx2/libargon2     %.3f\n", "engine, AVX2 form",
                avx2_median, avx2_median / library);
  }
  std::printf("portable/libargon2: %.3f\n", portable / library);
  return 0;
}
