// SPDX-License-Identifier: BSD-3-Clause
// How the lanes of one computation are best spread over threads: whole
// computations (first blocks, passes, final tag, wipe) of m = 64 MiB
// (or BENCH_M_KIB), t = 3 with the fill plan forced, threads and lanes a thread interleaves,
// against p = 1 on one thread, in interleaved rounds; wall time and the
// process's CPU time, medians. Each plan's tag is checked against
// libargon2's before the timed rounds.
//
// usage: argon2id_fill_plan_bench [--small-pages] [ROUNDS [P:THREADS:LANES ...]]
// --small-pages turns transparent huge pages off for this process, as
// mariadbd does for its own, so that the block memory is in 4 KiB pages as
// inside the server; without it the regions are advised for huge pages.
// BENCH_M_KIB sets m (default 65536). The default plans: p = 2, 4, 8, 16 and 32, each on one thread a lane and
// on one thread a pair, and a few others.
#include <argon2.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/block_memory.h"
#include "engine/fill_passes.h"
#include "engine/fill_progress.h"
#include "engine/final_tag.h"
#include "engine/form_of_g.h"
#include "engine/initial_hash.h"
#include "engine/work_meter.h"

namespace {

constexpr uint32_t t_cost = 3;
// KiB; BENCH_M_KIB changes it (a size that fits in the caches shows the
// plans without the wait for memory).
uint32_t m_cost = 65536;

struct Case {
  uint32_t lanes;
  FillPlan plan;
};

double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Figures {
  std::vector<double> wall, cpu;
};

// One computation as the engine runs it, but on the given plan; its tag
// into `tag`. False if anything fails.
bool compute(const Case &c, uint8_t tag[32], double *wall_ms, double *cpu_ms) {
  uint8_t password[] = {'b', 'e', 'n', 'c', 'h'};
  uint8_t salt[16] = {};
  Argon2_Context context{};
  context.out = tag;
  context.outlen = 32;
  context.pwd = password;
  context.pwdlen = sizeof password;
  context.salt = salt;
  context.saltlen = sizeof salt;
  context.t_cost = t_cost;
  context.m_cost = m_cost;
  context.lanes = context.threads = c.lanes;
  context.version = ARGON2_VERSION_13;
  const uint32_t segment = m_cost / (slices_per_pass * c.lanes);
  const Geometry geometry{.lanes = c.lanes, .lane_length = segment * slices_per_pass,
                          .segment_length = segment, .passes = t_cost,
                          .block_count = segment * slices_per_pass * c.lanes,
                          .version = ARGON2_VERSION_13};
  const double wall = clock_ms(CLOCK_MONOTONIC);
  const double cpu = clock_ms(CLOCK_PROCESS_CPUTIME_ID);
  BlockMemory memory;
  if (acquire_block_memory(&memory, geometry.block_count) != ARGON2_OK) return false;
  WorkMeter meter(nullptr, geometry);
  FillProgress progress;
  uint8_t h0[initial_hash_bytes];
  bool ok = initial_hash(h0, &context) &&
            fill_first_blocks(memory.blocks, geometry, h0, &meter, &progress) == ARGON2_OK;
  sodium_memzero(h0, sizeof h0);
  const FillJob job{memory.blocks, geometry, compress_function(FormOfG::fastest)};
  ok = ok && fill_passes(job, c.plan, &meter, &progress) &&
       final_tag(&context, geometry, memory.blocks, &meter) == ARGON2_OK;
  wipe_written_blocks(memory.blocks, geometry, progress);
  release_block_memory(&memory);
  *wall_ms = clock_ms(CLOCK_MONOTONIC) - wall;
  *cpu_ms = clock_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  return ok;
}

bool same_as_libargon2(const Case &c) {
  uint8_t ours[32], theirs[32];
  uint8_t password[] = {'b', 'e', 'n', 'c', 'h'};
  uint8_t salt[16] = {};
  double wall = 0, cpu = 0;
  return compute(c, ours, &wall, &cpu) &&
         argon2id_hash_raw(t_cost, m_cost, c.lanes, password, sizeof password, salt,
                           sizeof salt, theirs, sizeof theirs) == ARGON2_OK &&
         std::memcmp(ours, theirs, sizeof ours) == 0;
}

std::vector<Case> default_cases() {
  std::vector<Case> cases = {{1, {1, 1}}};
  for (uint32_t lanes : {2u, 4u, 8u, 16u, 32u}) {
    cases.push_back({lanes, {std::min(lanes, 15u), 1}});
    cases.push_back({lanes, {std::min(lanes / 2, 15u), 2}});
  }
  cases.push_back({4, {1, 4}});
  cases.push_back({8, {2, 4}});
  cases.push_back({32, {8, 4}});
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  int first = 1;
  const bool small_pages = argc > 1 && std::strcmp(argv[1], "--small-pages") == 0;
  if (small_pages) {
    ++first;
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::perror("PR_SET_THP_DISABLE");
  }
  if (sodium_init() < 0) return 1;
  m_cost = bench::env_count("BENCH_M_KIB", m_cost);
  const unsigned rounds = argc > first ? static_cast<unsigned>(std::atoi(argv[first])) : 9;
  std::vector<Case> cases;
  for (int i = first + 1; i < argc; ++i) {
    Case c{};
    if (std::sscanf(argv[i], "%u:%u:%u", &c.lanes, &c.plan.threads,
                    &c.plan.lanes_per_thread) != 3 || c.lanes == 0 || c.plan.threads == 0) {
      std::fprintf(stderr, "not P:THREADS:LANES: %s\n", argv[i]);
      return 2;
    }
    cases.push_back(c);
  }
  if (cases.empty()) cases = default_cases();
  if (cases.front().lanes != 1) cases.insert(cases.begin(), Case{1, {1, 1}});
  for (const Case &c : cases) {
    if (!same_as_libargon2(c)) {
      std::fprintf(stderr, "p=%u on %u threads: not libargon2's tag\n", c.lanes, c.plan.threads);
      return 1;
    }
  }
  std::vector<Figures> figures(cases.size());
  for (unsigned round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      uint8_t tag[32];
      double wall = 0, cpu = 0;
      if (!compute(cases[i], tag, &wall, &cpu)) return 1;
      figures[i].wall.push_back(wall);
      figures[i].cpu.push_back(cpu);
    }
  }
  std::printf("== whole computations, m=%u KiB t=3, plans forced, %s pages (%u rounds "
              "interleaved, medians; %s)\n",
              m_cost, small_pages ? "4 KiB" : "transparent huge", rounds,
              bench::machine_line().c_str());
  std::printf("%5s %8s %14s %10s %8s %10s %8s\n", "p", "threads", "lanes/thread", "wall ms",
              "/p=1", "CPU ms", "/p=1");
  const double one_wall = bench::median(figures[0].wall);
  const double one_cpu = bench::median(figures[0].cpu);
  for (size_t i = 0; i < cases.size(); ++i) {
    const double wall = bench::median(figures[i].wall);
    const double cpu = bench::median(figures[i].cpu);
    std::printf("%5u %8u %14u %10.2f %8.3f %10.2f %8.3f\n", cases[i].lanes, cases[i].plan.threads,
                cases[i].plan.lanes_per_thread, wall, wall / one_wall, cpu, cpu / one_cpu);
  }
  return 0;
}
