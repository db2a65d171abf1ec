// SPDX-License-Identifier: BSD-3-Clause
// CPU time is read from /proc/PID/stat (user and system time of every
// thread of the server, those that ended included), in clock ticks: it is
// summed over every timed call of a point rather than taken call by call,
// so the tick's 10 ms is small beside the total.
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench_common.h"
#include "lanes_rows.h"
#include "server_client.h"

namespace bench {
namespace {

// Measures argon2_password through a running server at four lane counts, for one or more builds of
// the module, and prints a table and ratios. lanes_rows has load_module put a build's functions in
// place, then module_round adds one round's figures to that build's row of Points, indexed like
// lane_counts. The functions are shared by the whole server, so a build must be loaded before its
// round starts. Medians and per-hash figures are worked out only after the last round, and a
// failure anywhere ends the run with no table printed.
constexpr unsigned lane_counts[] = {1, 2, 4, 8};
constexpr size_t points = std::size(lane_counts);
constexpr unsigned clients = 8;

// The password goes into the SQL literal as it stands, so it must hold no quote or backslash, as
// the fixed texts used here do.
std::string hash_query(const std::string &password, unsigned lanes) {
  return "SELECT argon2_password('" + password + "', NULL, NULL, 65536, 3, " +
         std::to_string(lanes) + ")";
}

// The costs here must match those in hash_query, or every call counts as failed. The closing $
// ends the lane count, so p=1 cannot match a string made at p=16.
std::string prefix_of(unsigned lanes) {
  return "$argon2id$v=19$m=65536,t=3,p=" + std::to_string(lanes) + "$";
}

// Both names are dropped before either is created, since CREATE FUNCTION fails on a name that
// exists. The chain stops at the first failing statement, which can leave one function or none.
bool load_module(MYSQL *connection, const LanesModule &module) {
  return run(connection, "DROP FUNCTION IF EXISTS argon2_password") &&
         run(connection, "DROP FUNCTION IF EXISTS argon2_pverify") &&
         run(connection, "CREATE FUNCTION argon2_password RETURNS STRING SONAME '" +
                             module.soname + "'") &&
         run(connection, "CREATE FUNCTION argon2_pverify RETURNS INTEGER SONAME '" +
                             module.soname + "'");
}

// What one module gave at one p over all rounds.
struct Point {
  std::vector<double> ms;        // every timed call
  double cpu_ms = 0;             // summed over the timed calls
  unsigned cpu_calls = 0;
  std::vector<double> rates;     // one per round, 8 clients
  double rows_cpu_ms = 0;        // summed over the 8-client rows
  unsigned rows_calls = 0;
};

// `clients` connections hashing at `lanes` lanes, `per_client` calls each;
// hashes a second, and the server's CPU time over the row into *cpu_ms.
double clients_row(unsigned lanes, unsigned per_client, long server_pid, double *cpu_ms) {
  std::vector<MYSQL *> connections;
  // Stays -1 if connecting or any hash fails; module_round takes a negative rate as failure.
  double rate = -1;
  if (connect_clients(clients, &connections)) {
    std::vector<std::string> queries;
    for (unsigned i = 0; i < clients; ++i)
      queries.push_back(hash_query("client " + std::to_string(i), lanes));
    const std::string prefix = prefix_of(lanes);
    // Shared by all the clients' callbacks, hence atomic. It only ever goes from true to false, so
    // a later good call cannot hide a bad one.
    std::atomic<bool> all_ok{true};
    double cpu_before = 0;
    const double seconds = run_clients(
        connections,
        [&](unsigned i, MYSQL *connection) {
          std::string value;
          // A failed call does not stop the client; the row runs to its end and its rate is then
          // withheld.
          for (unsigned call = 0; call < per_client; ++call)
            if (!run(connection, queries[i], &value) || !starts_with(value, prefix.c_str()))
              all_ok = false;
        },
        [&] { cpu_before = server_cpu_ms(server_pid); });
    *cpu_ms = server_cpu_ms(server_pid) - cpu_before;
    // With 8 clients of 8 calls, 64 hashes in 16 s give a rate of 4.
    if (all_ok) rate = clients * per_client / seconds;
  }
  close_clients(&connections);
  return rate;
}

// One round of one module: `calls` single hashes at each p (after one
// untimed hash at each, so that every p finds its region in the pool),
// then a row of 8 clients at each p.
bool module_round(MYSQL *connection, long server_pid, unsigned calls, Point *row) {
  std::string value;
  // Repeated in every round because load_module may just have replaced the module, and unloading
  // one unmaps its pool.
  for (unsigned lanes : lane_counts)
    if (!run(connection, hash_query("warm", lanes), &value)) return false;
  for (size_t i = 0; i < points; ++i) {
    const std::string query = hash_query("bench password", lane_counts[i]);
    const std::string prefix = prefix_of(lane_counts[i]);
    // Read once around the whole group of calls, so the tick's rounding enters once a group and
    // not once a call.
    const double cpu_before = server_cpu_ms(server_pid);
    for (unsigned call = 0; call < calls; ++call) {
      bool ok = false;
      // The time covers the round trip and the prefix check as well as the hash. A failed call's
      // time is stored too, but the false return keeps it from being printed.
      row[i].ms.push_back(time_ms([&] {
        ok = run(connection, query, &value) && starts_with(value, prefix.c_str());
      }));
      if (!ok) return false;
    }
    row[i].cpu_ms += server_cpu_ms(server_pid) - cpu_before;
    row[i].cpu_calls += calls;
  }
  for (size_t i = 0; i < points; ++i) {
    double cpu = 0;
    // The 8 calls per client must agree with the 8 in rows_calls below, which later divides the
    // row's CPU time.
    const double rate = clients_row(lane_counts[i], 8, server_pid, &cpu);
    if (rate < 0) return false;
    row[i].rates.push_back(rate);
    row[i].rows_cpu_ms += cpu;
    row[i].rows_calls += clients * 8;
  }
  return true;
}

// Gives 0 instead of dividing by zero, so a CPU time too short to register prints as 0.000.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int lanes_rows(long server_pid, const std::vector<LanesModule> &modules, unsigned rounds,
               unsigned calls) {
  MYSQL *connection = connect_to_server();
  if (connection == nullptr) return 1;
  // Indexed by module, then by position in lane_counts.
  std::vector<std::vector<Point>> figures(modules.size(), std::vector<Point>(points));
  bool ok = true;
  for (unsigned round = 0; round < rounds && ok; ++round) {
    // With two modules, round 0 runs 0, 1 and round 1 runs 1, 0, so a slow drift of the machine
    // does not always fall on the same one.
    for (size_t k = 0; k < modules.size() && ok; ++k) {
      // Every other round starts with the other module.
      const size_t m = round % 2 == 0 ? k : modules.size() - 1 - k;
      // A single module is never loaded here, so its functions must already exist in the server.
      ok = (modules.size() == 1 || load_module(connection, modules[m])) &&
           module_round(connection, server_pid, calls, figures[m].data());
    }
  }
  // The last round may have ended on another module: after 7 rounds of two, module 1 is loaded.
  // Statements run later by the caller would otherwise use it.
  if (ok && modules.size() > 1) ok = load_module(connection, modules[0]);
  mysql_close(connection);
  if (!ok) {
    std::fprintf(stderr, "a lanes row failed\n");
    return 1;
  }

  std::printf("\n== lanes: m=64 MiB t=3 through the server at p = 1, 2, 4, 8, %u rounds "
              "interleaved (%s), %u calls a point a round\n",
              rounds, machine_line().c_str(), calls);
  std::printf("%-12s %3s %10s %7s %12s %7s %14s %12s\n", "module", "p", "median ms", "/p=1",
              "CPU ms/hash", "/p=1", "8 clients h/s", "CPU ms/hash");
  for (size_t m = 0; m < modules.size(); ++m) {
    // Position 0 is the p=1 baseline of both /p=1 columns, so lane_counts must begin with 1.
    const double one_ms = median(figures[m][0].ms);
    const double one_cpu = figures[m][0].cpu_ms / figures[m][0].cpu_calls;
    for (size_t i = 0; i < points; ++i) {
      const Point &point = figures[m][i];
      const double ms = median(point.ms);
      const double cpu = point.cpu_ms / point.cpu_calls;
      std::printf("%-12s %3u %10.1f %7.3f %12.1f %7.3f %14.1f %12.1f\n", modules[m].label.c_str(),
                  lane_counts[i], ms, ratio(ms, one_ms), cpu, ratio(cpu, one_cpu),
                  median(point.rates), point.rows_cpu_ms / point.rows_calls);
    }
  }
  std::printf("(median ms: one connection, every timed call; CPU ms/hash: the server "
              "process's user and system time over those calls, all its threads, divided "
              "by the calls; 8 clients h/s: the median over the rounds of 8 connections "
              "making 8 hashes each at that p, with the server's CPU time per hash over "
              "those rows)\n");

  std::printf("\n== ratios of the lanes rows (this run)\n");
  std::printf("%-52s", "measure");
  for (const LanesModule &module : modules) std::printf(" %12s", module.label.c_str());
  std::printf("\n");
  // Prints one row, calling value once per module with that module's Points.
  auto line = [&](const char *name, auto value) {
    std::printf("%-52s", name);
    for (size_t m = 0; m < modules.size(); ++m) std::printf(" %12.3f", value(figures[m]));
    std::printf("\n");
  };
  auto time_of = [](const std::vector<Point> &f, size_t i) { return median(f[i].ms); };
  auto cpu_of = [](const std::vector<Point> &f, size_t i) {
    return f[i].cpu_ms / f[i].cpu_calls;
  };
  // The indices 1, 2 and 3 stand for p=2, 4 and 8; a change to lane_counts must be carried into
  // these lines and their labels.
  line("p=2 / p=1, time", [&](auto &f) { return ratio(time_of(f, 1), time_of(f, 0)); });
  line("p=4 / p=1, time", [&](auto &f) { return ratio(time_of(f, 2), time_of(f, 0)); });
  line("p=8 / p=1, time", [&](auto &f) { return ratio(time_of(f, 3), time_of(f, 0)); });
  line("p=2 / p=1, server CPU per hash", [&](auto &f) { return ratio(cpu_of(f, 1), cpu_of(f, 0)); });
  line("p=4 / p=1, server CPU per hash", [&](auto &f) { return ratio(cpu_of(f, 2), cpu_of(f, 0)); });
  line("p=8 / p=1, server CPU per hash", [&](auto &f) { return ratio(cpu_of(f, 3), cpu_of(f, 0)); });
  if (modules.size() > 1) {
    // The last module is the baseline, so its own column reads 1.000 in the rows below. Above 1
    // means faster in the hashes/s rows but slower in the time rows.
    const std::vector<Point> &base = figures.back();
    line("8 clients at p=4, hashes/s / the last module's", [&](auto &f) {
      return ratio(median(f[2].rates), median(base[2].rates));
    });
    line("8 clients at p=1, hashes/s / the last module's", [&](auto &f) {
      return ratio(median(f[0].rates), median(base[0].rates));
    });
    line("p=1 time / the last module's", [&](auto &f) {
      return ratio(time_of(f, 0), time_of(base, 0));
    });
    line("p=4 time / the last module's", [&](auto &f) {
      return ratio(time_of(f, 2), time_of(base, 2));
    });
  }
  return 0;
}

}  // namespace bench
