// SPDX-License-Identifier: BSD-3-Clause
// Benchmark through a running server, over its Unix socket with the C
// client library:
//   1. latency of SELECT argon2_password('...') and argon2_pverify('...', @h)
//      on one connection, interleaved with libsodium's crypto_pwhash_str_alg
//      and crypto_pwhash_str_verify at the same costs in this process, as
//      shipped and with its memory faulted in before each call (in 2 MiB
//      pages, and the hash also in 4 KiB pages, the only ones the module
//      gets inside the server unless huge pages are reserved); and of
//      argon2_password at p=4 against p=1 and against libargon2's
//      argon2id_hash_encoded at p=4 in this process;
//   2. one default-size hash at p = 1, 2, 4 and 8: its time, the server's
//      CPU time for it and the hashes a second of 8 clients at that p, in
//      rounds, with the module of another build alternated in each round
//      when BENCH_BASE_SONAME names its file in the plugin directory
//      (bench/lanes_rows.*);
//   3. throughput of 1, 2, 4, 8, 12 and 15 connections hashing at the
//      defaults at once (one thread and one connection each), with the
//      server's peak resident memory per concurrent hash, each row followed
//      by libsodium at the defaults in as many threads of this process and
//      in as many separate processes;
//   4. storms of 15, 60 and 150 clients and of 2 and 10 times the CPUs,
//      each client starting one hash at once, at p=1 and p=4: hashes/s,
//      median and 99th-percentile latency, and the server's peak memory
//      (BENCH_NO_STORMS=1 leaves them out);
//   5. the server's memory right after the rows, with the module's idle
//      pool of wiped regions, again after BENCH_IDLE_SECONDS without a hash
//      and after one hash then (the pool gives back regions idle past its
//      limit at its next take), and after DROP FUNCTION unloads the module;
//   6. a summary of the figures the project's targets are read from (no
//      verdicts: a benchmark reports).
// With BENCH_PLOT_DATA=FILE the throughput rows are also written to FILE
// for gnuplot.
//
// usage: argon2id_server_bench SOCKET SERVER_PID
// BENCH_REPS sets the latency repetitions, BENCH_CALLS the calls of each
// throughput row (shared among its connections), BENCH_IDLE_SECONDS the
// wait after the rows (default 60), BENCH_LANES_ROUNDS the rounds of the
// lanes rows (default 7), BENCH_BASE_SONAME the other module's file and
// BENCH_BASE_LABEL its name in the tables (default: the file name).
#include <argon2.h>
#include <mysql.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "engine/block_pool.h"
#include "faulted_in_memory.h"
#include "lanes_rows.h"
#include "server_client.h"

namespace {

constexpr unsigned long long default_m = 65536;  // KiB
constexpr unsigned long long default_t = 3;
const char default_prefix[] = "$argon2id$v=19$m=65536,t=3,p=1$";
const char lanes_prefix[] = "$argon2id$v=19$m=65536,t=3,p=4$";
constexpr uint32_t lanes = 4;

using bench::close_clients;
using bench::connect_clients;
using bench::connect_to_server;
using bench::run;
using bench::run_clients;
using bench::starts_with;

std::string sodium_hash(const std::string &password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), default_t,
                            default_m * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::string();
  }
  return out;
}

std::string library_hash(const std::string &password, uint32_t lanes_wanted) {
  uint8_t salt[16];
  randombytes_buf(salt, sizeof salt);
  char out[256];
  if (argon2id_hash_encoded(default_t, default_m, lanes_wanted, password.data(),
                            password.size(), salt, sizeof salt, 32, out,
                            sizeof out) != ARGON2_OK) {
    return std::string();
  }
  return out;
}

// The medians the summary reports.
struct Latency {
  double warm_hash_ratio = 0;  // server / libsodium faulted in, default hash
  double lanes_to_one = 0;     // server p=4 / server p=1
};

int latency(unsigned reps, Latency *result) {
  MYSQL *connection = connect_to_server();
  if (connection == nullptr) return 1;
  const std::string password = "bench password";
  const std::string literal = "'" + password + "'";
  std::string value;
  std::printf("server: MariaDB %s\n", mysql_get_server_info(connection));

  if (!run(connection, "SET @h = argon2_password(" + literal + ")") ||
      !run(connection, "SELECT @h", &value) ||
      crypto_pwhash_str_verify(value.c_str(), password.data(),
                               password.size()) != 0) {
    std::fprintf(stderr, "the server's string is not accepted by libsodium\n");
    return 1;
  }
  std::string sodium_string = sodium_hash(password);

  const std::string hash_query = "SELECT argon2_password(" + literal + ")";
  const std::string verify_query =
      "SELECT argon2_pverify(" + literal + ", @h)";
  const std::string lanes_query = "SELECT argon2_password(" + literal +
                                  ", NULL, NULL, 65536, 3, 4)";
  std::vector<double> server_hash, local_hash, warm_hash, small_pages_hash,
      server_verify, local_verify, warm_verify, round_trip, server_lanes,
      library_lanes;
  FaultedInRegion prefaulted(size_t{default_m} * 1024);
  FaultedInRegion small_pages(size_t{default_m} * 1024, FaultedInRegion::Pages::small);
  if (!prefaulted.ready() || !small_pages.ready()) {
    std::fprintf(stderr, "cannot map libsodium's buffer\n");
    return 1;
  }
  prefaulted.set_lending(false);
  small_pages.set_lending(false);
  bool ok = true;
  // One unmeasured round first.
  for (unsigned rep = 0; rep <= reps && ok; ++rep) {
    double a = bench::time_ms([&] {
      ok = run(connection, hash_query, &value) &&
           starts_with(value, default_prefix) && ok;
    });
    double b = bench::time_ms([&] { ok = !sodium_hash(password).empty() && ok; });
    double c = bench::time_ms([&] {
      ok = run(connection, verify_query, &value) && value == "1" && ok;
    });
    double d = bench::time_ms([&] {
      ok = crypto_pwhash_str_verify(sodium_string.c_str(), password.data(),
                                    password.size()) == 0 && ok;
    });
    double e = bench::time_ms([&] {
      ok = run(connection, "SELECT 1", &value) && value == "1" && ok;
    });
    double f = bench::time_ms([&] {
      ok = run(connection, lanes_query, &value) &&
           starts_with(value, lanes_prefix) && ok;
    });
    double g = bench::time_ms([&] {
      ok = !library_hash(password, lanes).empty() && ok;
    });
    double h = bench::time_ms([&] {
      ok = prefaulted.lend_for([&] { return !sodium_hash(password).empty(); }) && ok;
    });
    double i = bench::time_ms([&] {
      ok = prefaulted.lend_for([&] {
             return crypto_pwhash_str_verify(sodium_string.c_str(),
                                             password.data(),
                                             password.size()) == 0;
           }) && ok;
    });
    double j = bench::time_ms([&] {
      ok = small_pages.lend_for([&] { return !sodium_hash(password).empty(); }) && ok;
    });
    if (rep == 0) continue;
    warm_hash.push_back(h);
    small_pages_hash.push_back(j);
    warm_verify.push_back(i);
    server_lanes.push_back(f);
    library_lanes.push_back(g);
    server_hash.push_back(a);
    local_hash.push_back(b);
    server_verify.push_back(c);
    local_verify.push_back(d);
    round_trip.push_back(e);
  }
  mysql_close(connection);
  if (!ok) {
    std::fprintf(stderr, "a timed call gave a wrong answer\n");
    return 1;
  }
  if (prefaulted.lent_count() != 2 * (reps + 1) ||
      small_pages.lent_count() != reps + 1) {
    std::fprintf(stderr, "libsodium did not take the faulted-in buffer\n");
    return 1;
  }

  std::printf("\n== through the server: one connection on the Unix socket vs "
              "libsodium in this process (%u repetitions interleaved, "
              "median ms)\n", reps);
  std::printf("%-44s %10s %10s %14s\n", "statement", "server", "local",
              "server/local");
  auto line = [](const char *name, const std::vector<double> &ours,
                 const std::vector<double> &theirs) {
    double a = bench::median(ours);
    double b = bench::median(theirs);
    std::printf("%-44s %10.1f %10.1f %14.3f\n", name, a, b, a / b);
    return a / b;
  };
  line("SELECT argon2_password('...')", server_hash, local_hash);
  result->warm_hash_ratio =
      line("  against libsodium faulted in", server_hash, warm_hash);
  line("  against the same in 4 KiB pages", server_hash, small_pages_hash);
  line("SELECT argon2_pverify('...', @h)", server_verify, local_verify);
  line("  against libsodium faulted in", server_verify, warm_verify);
  line("SELECT argon2_password('...',,, 65536,3,4)", server_lanes, library_lanes);
  result->lanes_to_one = line("  against p=1 through the server", server_lanes,
                              server_hash);
  std::printf("%-44s %10.3f\n", "SELECT 1 (round trip alone)",
              bench::median(round_trip));
  std::printf("(local: libsodium's crypto_pwhash_str_alg ARGON2ID13 and "
              "crypto_pwhash_str_verify at m=65536 t=3, as shipped and with "
              "its 64 MiB faulted in before each call, in 2 MiB pages as the "
              "module's regions are outside the server, or in 4 KiB pages as "
              "they are inside it; Debian's libargon2 "
              "argon2id_hash_encoded at p=4 for the p=4 hash)\n");
  return 0;
}

// libsodium's hashes per second at the defaults with `workers` threads of
// this process or `workers` processes, `per_worker` hashes each.
double sodium_rate(unsigned workers, unsigned per_worker, bool processes) {
  const std::string password = "bench password";
  return bench::calls_per_second(workers, per_worker, processes, [&] {
    return !sodium_hash(password).empty();
  });
}

struct Phase {
  unsigned clients = 0;
  unsigned calls = 0;
  double seconds = 0;
  long idle_kib = -1;
  // VmHWM after a reset at the start of the row, plus the huge pages held
  // at its end (the pool keeps what the row used, within its bound)
  long peak_kib = -1;
  long sampled_kib = -1;  // largest VmRSS + HugetlbPages seen while the row ran
  bool ok = true;
};

Phase throughput_phase(unsigned clients, unsigned calls_per_client,
                       long server_pid) {
  Phase phase;
  phase.clients = clients;
  phase.calls = clients * calls_per_client;
  std::vector<MYSQL *> connections;
  if (!connect_clients(clients, &connections)) {
    phase.ok = false;
    return phase;
  }

  std::vector<std::string> queries;
  for (unsigned i = 0; i < clients; ++i)
    queries.push_back("SELECT argon2_password('client " + std::to_string(i) + "')");
  std::atomic<bool> all_ok{true};
  std::atomic<bool> sampling{true};
  long sampled = 0;
  bool peak_reset = false;
  std::thread sampler;
  phase.seconds = run_clients(
      connections,
      [&](unsigned i, MYSQL *connection) {
        std::string value;
        for (unsigned call = 0; call < calls_per_client; ++call) {
          if (!run(connection, queries[i], &value) || !starts_with(value, default_prefix)) {
            all_ok = false;
          }
        }
      },
      [&] {
        // Let the server settle after the connections came in.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        phase.idle_kib = bench::resident_kib(server_pid);
        peak_reset = bench::reset_peak_rss(server_pid);
        sampled = phase.idle_kib;
        sampler = std::thread([&] {
          while (sampling) {
            sampled = std::max(sampled, bench::resident_kib(server_pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
      });
  sampling = false;
  sampler.join();
  phase.sampled_kib = sampled;
  if (peak_reset) phase.peak_kib = bench::with_huge_pages_kib(server_pid, "VmHWM");
  phase.ok = all_ok;
  close_clients(&connections);
  return phase;
}

// The figures of the 8- and 15-client rows (hashes/s), the worst memory
// per hash and what the server holds afterwards, in KiB over its resident
// memory before its first hash.
struct Scaling {
  double eight_rate = 0;
  double eight_sodium_processes = 0;
  double fifteen_rate = 0;
  double fifteen_sodium_processes = 0;
  double worst_mib_per_hash = 0;
  unsigned most_clients = 0;
  long held_after_rows_kib = -1;
  long held_after_wait_kib = -1;  // BENCH_IDLE_SECONDS later, no hash since
  long held_after_next_kib = -1;  // after one hash then
  long held_after_unload_kib = -1;
};

// Memory is counted from the server's VmRSS before its first hash, not
// from the start of each row: the module keeps wiped regions idle between
// statements, and a row that reuses them would otherwise not count them.
// The rows grow (1, 2, 4, ...), so a row never finds more idle regions
// than it has clients, and (peak - before) / clients is what each
// concurrent hash costs the server, pool included.
int throughput(unsigned total_calls, long server_pid, long before_kib,
               Scaling *scaling) {
  std::printf("\n== throughput: N connections hashing at the defaults at "
              "once, %u calls per row (%s)\n", total_calls,
              bench::machine_line().c_str());
  std::printf("%7s %6s %8s %9s %9s %9s %10s %14s %14s %11s %11s\n", "clients",
              "calls", "seconds", "hashes/s", "speed-up", "idle MiB",
              "peak MiB", "MiB/hash HWM", "MiB/hash RSS", "sodium thr",
              "sodium proc");
  FILE *plot = nullptr;
  if (const char *plot_path = std::getenv("BENCH_PLOT_DATA")) {
    plot = std::fopen(plot_path, "w");
    if (plot != nullptr)
      std::fprintf(plot, "# clients server sodium_threads sodium_processes\n");
  }
  double single_rate = 0;
  bool ok = true;
  for (unsigned clients : {1u, 2u, 4u, 8u, 12u, 15u}) {
    unsigned per_client = std::max(1u, total_calls / clients);
    Phase phase = throughput_phase(clients, per_client, server_pid);
    if (!phase.ok) {
      std::fprintf(stderr, "the %u-connection row failed\n", clients);
      ok = false;
      continue;
    }
    // libsodium right after, with the same number of workers and calls.
    double sodium_threads = sodium_rate(clients, per_client, false);
    double sodium_processes = sodium_rate(clients, per_client, true);
    double rate = phase.calls / phase.seconds;
    if (clients == 1) single_rate = rate;
    if (clients == 8) {
      scaling->eight_rate = rate;
      scaling->eight_sodium_processes = sodium_processes;
    }
    if (clients == 15) {
      scaling->fifteen_rate = rate;
      scaling->fifteen_sodium_processes = sodium_processes;
    }
    if (plot != nullptr)
      std::fprintf(plot, "%u %.3f %.3f %.3f\n", clients, rate, sodium_threads,
                   sodium_processes);
    double n = static_cast<double>(clients);
    std::printf("%7u %6u %8.2f %9.2f %9.2f %9.1f ", clients, phase.calls,
                phase.seconds, rate, single_rate > 0 ? rate / single_rate : 0,
                bench::mib(phase.idle_kib));
    scaling->most_clients = clients;
    if (phase.peak_kib >= 0) {
      double per_hash = bench::mib(phase.peak_kib - before_kib) / n;
      scaling->worst_mib_per_hash = std::max(scaling->worst_mib_per_hash, per_hash);
      std::printf("%10.1f %14.1f", bench::mib(phase.peak_kib), per_hash);
    } else {
      std::printf("%10s %14s", "-", "-");
    }
    std::printf(" %14.1f %11.2f %11.2f\n",
                bench::mib(phase.sampled_kib - before_kib) / n,
                sodium_threads, sodium_processes);
  }
  if (plot != nullptr) std::fclose(plot);
  std::printf("(memory is VmRSS plus HugetlbPages, the reserved huge pages "
              "the server holds; idle MiB: the server's memory as the row "
              "starts, the module's idle regions included; peak MiB: its "
              "VmHWM, reset when the row starts, plus its huge pages at the "
              "row's end; MiB/hash: (peak - before the first hash) / "
              "clients, from that peak and from the memory sampled every "
              "5 ms, with "
              "%.1f MiB before the first hash; one hash at the defaults "
              "needs 64 MiB; sodium thr/proc: libsodium's hashes/s at the "
              "defaults in that many threads of this process / separate "
              "processes, run right after the row)\n",
              bench::mib(before_kib));
  return ok ? 0 : 1;
}

// One storm row: `clients` connections start one hash each at once, at the
// defaults with `row_lanes` lanes. Every call's latency, the wall time and the
// server's peak memory (VmHWM reset as the row starts).
struct StormRow {
  std::vector<double> latencies_ms;
  double seconds = 0;
  long peak_kib = -1;
  bool ok = true;
};

StormRow storm_row(unsigned clients, unsigned row_lanes, long server_pid) {
  StormRow row;
  std::vector<MYSQL *> connections;
  row.ok = connect_clients(clients, &connections);
  if (row.ok) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool peak_reset = bench::reset_peak_rss(server_pid);
    row.latencies_ms.assign(clients, 0.0);
    std::vector<std::string> queries;
    for (unsigned i = 0; i < clients; ++i)
      queries.push_back("SELECT argon2_password('storm " + std::to_string(i) +
                        "', NULL, NULL, 65536, 3, " + std::to_string(row_lanes) + ")");
    std::atomic<bool> all_ok{true};
    row.seconds = run_clients(
        connections,
        [&](unsigned i, MYSQL *connection) {
          std::string value;
          row.latencies_ms[i] = bench::time_ms([&] {
            if (!run(connection, queries[i], &value) || !starts_with(value, "$argon2id$"))
              all_ok = false;
          });
        },
        [] {});
    if (peak_reset) row.peak_kib = bench::with_huge_pages_kib(server_pid, "VmHWM");
    row.ok = all_ok;
  }
  close_clients(&connections);
  return row;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Storms of 15, 60 and 150 clients, and of 2 and 10 times the CPUs, at p=1
// and p=4: each client one hash, all at once. The server must accept that
// many connections (run_bench.sh raises max_connections to 10 per CPU and 50).
int storm(long server_pid, long before_kib) {
  const unsigned cpus = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  std::vector<unsigned> sizes = {15, 60, 150, 2 * cpus, 10 * cpus};
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::printf("\n== storms: N clients each start one hash (m = 64 MiB, t = 3) "
              "at once (%s)\n", bench::machine_line().c_str());
  std::printf("%5s %7s %8s %9s %12s %12s %12s %13s\n", "p", "clients", "seconds",
              "hashes/s", "median ms", "p99 ms", "peak MiB", "p99/(N/rate)");
  int status = 0;
  for (unsigned row_lanes : {1u, 4u}) {
    for (unsigned clients : sizes) {
      StormRow row = storm_row(clients, row_lanes, server_pid);
      if (!row.ok) {
        std::fprintf(stderr, "the storm of %u clients at p=%u failed\n", clients, row_lanes);
        status = 1;
        continue;
      }
      double rate = clients / row.seconds;
      double p99 = percentile(row.latencies_ms, 0.99);
      std::printf("%5u %7u %8.2f %9.1f %12.1f %12.1f %12.1f %13.2f\n", row_lanes, clients,
                  row.seconds, rate, percentile(row.latencies_ms, 0.5), p99,
                  row.peak_kib >= 0 ? bench::mib(row.peak_kib - before_kib) : -1.0,
                  p99 / (1000.0 * clients / rate));
    }
  }
  std::printf("(peak MiB: the server's VmHWM plus huge pages, reset as the row starts, "
              "over its memory before the first hash; p99/(N/rate): the 99th-percentile "
              "latency over N clients / hashes per second, the time the last caller "
              "waits in a fair queue)\n");
  return status;
}

long settled_rss_kib(long server_pid) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return bench::resident_kib(server_pid);
}

// The most the module's pool keeps idle at the default size on this
// machine, in MiB.
// (The memory budget bounds it too; at the default budget of a quarter of
// the machine's memory the count bound is the smaller here.)
double pool_bound_mib() {
  size_t regions = pool_region_bound(sysconf(_SC_NPROCESSORS_ONLN));
  return static_cast<double>((regions * (default_m << 10)) >> 20);
}

// What the server keeps once the rows are over (the module's idle pool
// among it), again after `idle_seconds` without a hash and after one hash
// then, and once DROP FUNCTION of both functions has unloaded the module,
// which unmaps the pool.
int held_memory(long server_pid, long before_kib, unsigned idle_seconds,
                Scaling *scaling) {
  long after_rows = settled_rss_kib(server_pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  long after_wait = settled_rss_kib(server_pid);
  MYSQL *connection = connect_to_server();
  if (connection == nullptr) return 1;
  std::string value;
  bool hashed = run(connection, "SELECT argon2_password('one more')", &value) &&
                starts_with(value, default_prefix);
  long after_next = settled_rss_kib(server_pid);
  bool dropped = hashed && run(connection, "DROP FUNCTION argon2_password") &&
                 run(connection, "DROP FUNCTION argon2_pverify");
  mysql_close(connection);
  if (!dropped) return 1;
  long after_unload = settled_rss_kib(server_pid);
  if (after_rows < 0 || after_wait < 0 || after_next < 0 || after_unload < 0) return 1;
  scaling->held_after_rows_kib = after_rows - before_kib;
  scaling->held_after_wait_kib = after_wait - before_kib;
  scaling->held_after_next_kib = after_next - before_kib;
  scaling->held_after_unload_kib = after_unload - before_kib;
  std::printf("\n== the server's memory over its %.1f MiB before the first "
              "hash (VmRSS + HugetlbPages; the module keeps at most %zu "
              "wiped regions idle within its memory budget, "
              "%.0f MiB at the default size here, and unmaps "
              "a region idle for %llu s at its next take or give-back)\n",
              bench::mib(before_kib),
              pool_region_bound(sysconf(_SC_NPROCESSORS_ONLN)), pool_bound_mib(),
              static_cast<unsigned long long>(pool_idle_nanoseconds / 1'000'000'000));
  std::printf("right after the rows:                    %+8.1f MiB\n",
              bench::mib(scaling->held_after_rows_kib));
  std::printf("%3u s later, no hash since:              %+8.1f MiB\n",
              idle_seconds, bench::mib(scaling->held_after_wait_kib));
  std::printf("after one hash then:                     %+8.1f MiB\n",
              bench::mib(scaling->held_after_next_kib));
  std::printf("after DROP FUNCTION unloaded the module: %+8.1f MiB\n",
              bench::mib(scaling->held_after_unload_kib));
  return 0;
}

// Cores not busy with other work: usable cores minus the 1-minute load
// average (which the benchmark itself raises a little).
double free_cores() {
  double load = 0;
  if (FILE *file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  double usable = sched_getaffinity(0, sizeof set, &set) == 0
                      ? CPU_COUNT(&set)
                      : static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
  return usable - load;
}

// The figures the project's performance targets are read from, without
// a verdict: the benchmark reports, the targets live elsewhere.
void print_summary(const Latency &latency, const Scaling &scaling,
                   double cores_free) {
  std::printf("\n== summary (this run)\n");
  auto row = [](const char *name, double value) {
    std::printf("%-60s %9.3f\n", name, value);
  };
  auto versus = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; };
  row("default hash through the server / libsodium faulted in", latency.warm_hash_ratio);
  row("p=4 / p=1, both through the server", latency.lanes_to_one);
  row("8 clients through one server / libsodium in 8 processes",
      versus(scaling.eight_rate, scaling.eight_sodium_processes));
  row("15 clients through one server / libsodium in 15 processes",
      versus(scaling.fifteen_rate, scaling.fifteen_sodium_processes));
  row("peak MiB per concurrent hash, 64 MiB of blocks", scaling.worst_mib_per_hash);
  row("MiB held right after 15 clients (idle pool), over before",
      bench::mib(scaling.held_after_rows_kib));
  row("MiB held after the wait and one hash, over before",
      bench::mib(scaling.held_after_next_kib));
  row("MiB held after DROP FUNCTION, over before",
      bench::mib(scaling.held_after_unload_kib));
  std::printf("(free cores at the end: %.1f; the client rows mean most with 15 "
              "free; the module's idle pool may hold %.0f MiB at the default size "
              "here)\n", cores_free, pool_bound_mib());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET SERVER_PID\n", argv[0]);
    return 2;
  }
  bench::socket_path = argv[1];
  long server_pid = std::strtol(argv[2], nullptr, 10);
  if (sodium_init() < 0 || mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "library initialisation failed\n");
    return 1;
  }
  const long before_kib = bench::resident_kib(server_pid);
  if (before_kib < 0) {
    std::fprintf(stderr, "no process %ld to measure\n", server_pid);
    return 1;
  }
  Latency latency_result;
  Scaling scaling;
  int status = latency(bench::env_count("BENCH_REPS", 21), &latency_result);
  if (status == 0) {
    std::vector<bench::LanesModule> modules = {{"this build", "argon2id_udf.so"}};
    if (const char *base = std::getenv("BENCH_BASE_SONAME")) {
      const char *label = std::getenv("BENCH_BASE_LABEL");
      modules.push_back({label != nullptr ? label : base, base});
    }
    status = bench::lanes_rows(server_pid, modules, bench::env_count("BENCH_LANES_ROUNDS", 7), 3);
  }
  if (status == 0) {
    status = throughput(bench::env_count("BENCH_CALLS", 120), server_pid,
                        before_kib, &scaling);
  }
  if (status == 0 && std::getenv("BENCH_NO_STORMS") == nullptr)
    status = storm(server_pid, before_kib);
  if (status == 0)
    status = held_memory(server_pid, before_kib,
                         bench::env_count("BENCH_IDLE_SECONDS", 60), &scaling);
  if (status == 0) print_summary(latency_result, scaling, free_cores());
  mysql_library_end();
  return status;
}
