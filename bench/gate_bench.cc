// SPDX-License-Identifier: BSD-3-Clause
// Benchmark of the admission gate through a running server, side by side
// in alternating rounds:
//   1. storms: 15 clients and then GATE_CLIENTS (default 600) clients, each
//      looping SELECT argon2_password('pw') for GATE_SECONDS (default 8):
//      hashes a second of each and their ratio;
//   with SERVER_PID given, the server's CPU time per hash of each row;
//   2. logins beside heavy callers: 20 clients looping the default hash
//      alone, then beside six connections looping a hash of 1 GiB and
//      t = 3: logins a second of each, their ratio, the longest time with
//      no login finished, and the heavy hashes finished;
//   3. with GATE_PROBE=1 instead: SELECT 1 from one more connection every
//      20 ms while 150 clients loop the default hash, its median, 99th
//      percentile and longest time (for a server with pool-of-threads).
// Reports only; it judges nothing.
//
// usage: argon2id_gate_bench SOCKET [SERVER_PID]   (the server needs
// max_connections above GATE_CLIENTS + 10)
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "server_client.h"

namespace {

using bench::Clock;

struct Loop {
  std::string statement;
  unsigned clients;
};

long server_pid = 0;

struct LoopResult {
  std::vector<unsigned long> finished;  // per loop
  double seconds = 0;
  double server_cpu_ms = 0;  // while the loops ran, with SERVER_PID
  double longest_gap_s = 0;  // of loop 0: the longest time with none finished
  unsigned long failed = 0;
};

// Runs every loop's clients at once for `seconds`.
LoopResult run_loops(const std::vector<Loop> &loops, double seconds) {
  LoopResult result;
  result.finished.assign(loops.size(), 0);
  std::vector<MYSQL *> connections;
  std::vector<size_t> loop_of;
  unsigned total = 0;
  for (size_t l = 0; l < loops.size(); ++l) {
    total += loops[l].clients;
    loop_of.insert(loop_of.end(), loops[l].clients, l);
  }
  if (!bench::connect_clients(total, &connections)) return result;
  std::vector<std::atomic<unsigned long>> counts(loops.size());
  std::atomic<unsigned long> failed{0};
  std::mutex times_mutex;
  std::vector<double> first_loop_times;
  Clock::time_point start;
  std::atomic<bool> stop{false};
  std::thread timer;
  double cpu_before = 0;
  result.seconds = bench::run_clients(
      connections,
      [&](unsigned i, MYSQL *connection) {
        const size_t l = loop_of[i];
        while (!stop) {
          std::string value;
          if (!bench::run(connection, loops[l].statement, &value)) {
            ++failed;
            break;
          }
          if (stop) break;
          ++counts[l];
          if (l == 0) {
            const double at = bench::elapsed_ms(start, Clock::now()) / 1000.0;
            std::lock_guard<std::mutex> hold(times_mutex);
            first_loop_times.push_back(at);
          }
        }
      },
      [&] {
        if (server_pid != 0) cpu_before = bench::server_cpu_ms(server_pid);
        start = Clock::now();
        timer = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
          stop = true;
        });
      });
  timer.join();
  if (server_pid != 0) result.server_cpu_ms = bench::server_cpu_ms(server_pid) - cpu_before;
  bench::close_clients(&connections);
  for (size_t l = 0; l < loops.size(); ++l) result.finished[l] = counts[l];
  result.failed = failed;
  std::sort(first_loop_times.begin(), first_loop_times.end());
  double previous = 0;
  for (double at : first_loop_times) {
    result.longest_gap_s = std::max(result.longest_gap_s, at - previous);
    previous = at;
  }
  result.longest_gap_s = std::max(result.longest_gap_s, seconds - previous);
  return result;
}

unsigned env_unsigned(const char *name, unsigned fallback) {
  const char *text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::atoi(text)) : fallback;
}

// SELECT 1 beside a storm of 150 logins, every 20 ms on its own connection.
int probe_rows(const std::string &login, double seconds, unsigned rounds) {
  std::printf("SELECT 1 every 20 ms beside 150 clients looping the default hash for %.0f s\n",
              seconds);
  std::printf("%-6s %10s %10s %10s %10s %10s\n", "round", "hashes/s", "median ms", "p99 ms",
              "max ms", "probes");
  for (unsigned r = 1; r <= rounds; ++r) {
    MYSQL *prober = bench::connect_to_server();
    if (prober == nullptr) return 1;
    std::vector<double> latencies;
    std::atomic<bool> storming{true};
    std::thread probing([&] {
      mysql_thread_init();
      while (storming) {
        const Clock::time_point start = Clock::now();
        if (!bench::run(prober, "SELECT 1")) break;
        latencies.push_back(bench::elapsed_ms(start, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      mysql_thread_end();
    });
    const LoopResult storm = run_loops({{login, 150}}, seconds);
    storming = false;
    probing.join();
    mysql_close(prober);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double share) {
      return latencies.empty() ? 0.0
                               : latencies[static_cast<size_t>(share * static_cast<double>(latencies.size() - 1))];
    };
    std::printf("%-6u %10.1f %10.1f %10.1f %10.1f %10zu\n", r,
                static_cast<double>(storm.finished[0]) / seconds, at(0.5), at(0.99), at(1.0),
                latencies.size());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET [SERVER_PID]\n", argv[0]);
    return 2;
  }
  bench::socket_path = argv[1];
  if (argc == 3) server_pid = std::atol(argv[2]);
  const unsigned many = env_unsigned("GATE_CLIENTS", 600);
  const double seconds = env_unsigned("GATE_SECONDS", 8);
  const unsigned rounds = env_unsigned("GATE_ROUNDS", 2);
  const std::string login = "SELECT LENGTH(argon2_password('pw'))";
  const std::string heavy = "SELECT LENGTH(argon2_password('pw', NULL, NULL, 1048576, 3, 1))";
  if (std::getenv("GATE_PROBE") != nullptr) return probe_rows(login, seconds, rounds);

  std::printf("storms: clients looping the default hash for %.0f s, rounds alternated\n", seconds);
  std::printf("%-6s %12s %12s %10s %8s %14s %14s\n", "round", "15 /s", "many /s", "ratio",
              "failed", "CPU ms/hash 15", "CPU ms/hash many");
  for (unsigned r = 1; r <= rounds; ++r) {
    const LoopResult few = run_loops({{login, 15}}, seconds);
    const LoopResult lots = run_loops({{login, many}}, seconds);
    const double few_rate = static_cast<double>(few.finished[0]) / seconds;
    const double lots_rate = static_cast<double>(lots.finished[0]) / seconds;
    std::printf("%-6u %12.1f %12.1f %10.2f %8lu %14.1f %14.1f   (many = %u)\n", r, few_rate,
                lots_rate, lots_rate / few_rate, few.failed + lots.failed,
                few.server_cpu_ms / static_cast<double>(std::max(1ul, few.finished[0])),
                lots.server_cpu_ms / static_cast<double>(std::max(1ul, lots.finished[0])), many);
    std::fflush(stdout);
  }

  std::printf("\nlogins (20 clients, default hash) alone and beside 6 loops of 1 GiB, t = 3\n");
  std::printf("%-6s %10s %10s %8s %12s %12s %10s\n", "round", "alone /s", "beside /s", "ratio",
              "gap alone s", "gap beside s", "1 GiB done");
  for (unsigned r = 1; r <= rounds; ++r) {
    const LoopResult alone = run_loops({{login, 20}}, seconds);
    const LoopResult beside = run_loops({{login, 20}, {heavy, 6}}, seconds);
    const double alone_rate = static_cast<double>(alone.finished[0]) / seconds;
    const double beside_rate = static_cast<double>(beside.finished[0]) / seconds;
    std::printf("%-6u %10.1f %10.1f %8.2f %12.2f %12.2f %10lu\n", r, alone_rate, beside_rate,
                beside_rate / alone_rate, alone.longest_gap_s, beside.longest_gap_s,
                beside.finished[1]);
    std::fflush(stdout);
  }
  return 0;
}
