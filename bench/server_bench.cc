// Benchmark through a running server, over its Unix socket with the C
// client library:
//   1. latency of SELECT argon2_password('...') and argon2_pverify('...', @h)
//      on one connection, interleaved with libsodium's crypto_pwhash_str_alg
//      and crypto_pwhash_str_verify at the same costs in this process;
//   2. throughput of 1, 2, 4, 8 and 16 connections hashing at the defaults
//      at once (one thread and one connection each), with the server's peak
//      resident memory per concurrent hash.
//
// usage: argon2id_server_bench SOCKET SERVER_PID
// BENCH_REPS sets the latency repetitions, BENCH_CALLS the calls of each
// throughput row (shared among its connections).
#include <mysql.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"

namespace {

constexpr unsigned long long default_m = 65536;  // KiB
constexpr unsigned long long default_t = 3;
const char default_prefix[] = "$argon2id$v=19$m=65536,t=3,p=1$";

const char *socket_path = nullptr;

MYSQL *connect_to_server() {
  MYSQL *connection = mysql_init(nullptr);
  if (connection == nullptr) return nullptr;
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(connection, nullptr, "root", nullptr, nullptr, 0,
                         socket_path, 0) == nullptr) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(connection));
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

// Runs a statement; for a SELECT, `value` gets the first column of its one
// row ("NULL" for SQL NULL). False on any error, which is printed.
bool run(MYSQL *connection, const std::string &statement,
         std::string *value = nullptr) {
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    std::fprintf(stderr, "%s: error %u: %s\n", statement.c_str(),
                 mysql_errno(connection), mysql_error(connection));
    return false;
  }
  MYSQL_RES *result = mysql_store_result(connection);
  if (result == nullptr) return mysql_field_count(connection) == 0;
  MYSQL_ROW row = mysql_fetch_row(result);
  bool ok = row != nullptr && mysql_num_fields(result) >= 1;
  if (ok && value != nullptr) {
    unsigned long *lengths = mysql_fetch_lengths(result);
    *value = row[0] == nullptr ? std::string("NULL")
                               : std::string(row[0], lengths[0]);
  }
  mysql_free_result(result);
  return ok;
}

bool starts_with(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string sodium_hash(const std::string &password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), default_t,
                            default_m * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::string();
  }
  return out;
}

int latency(unsigned reps) {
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
  std::vector<double> server_hash, local_hash, server_verify, local_verify,
      round_trip;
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
    if (rep == 0) continue;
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

  std::printf("\n== through the server: one connection on the Unix socket vs "
              "libsodium in this process (%u repetitions interleaved, "
              "median ms)\n", reps);
  std::printf("%-40s %10s %10s %14s\n", "statement", "server", "libsodium",
              "server/sodium");
  auto line = [](const char *name, const std::vector<double> &ours,
                 const std::vector<double> &theirs) {
    double a = bench::median(ours);
    double b = bench::median(theirs);
    std::printf("%-40s %10.1f %10.1f %14.3f\n", name, a, b, a / b);
  };
  line("SELECT argon2_password('...')", server_hash, local_hash);
  line("SELECT argon2_pverify('...', @h)", server_verify, local_verify);
  std::printf("%-40s %10.3f\n", "SELECT 1 (round trip alone)",
              bench::median(round_trip));
  std::printf("(libsodium: crypto_pwhash_str_alg ARGON2ID13 and "
              "crypto_pwhash_str_verify at m=65536 t=3; target: "
              "server/sodium within 1.10)\n");
  return 0;
}

struct Phase {
  unsigned clients = 0;
  unsigned calls = 0;
  double seconds = 0;
  long idle_kib = -1;
  long peak_kib = -1;     // VmHWM after a reset at the start of the row
  long sampled_kib = -1;  // largest VmRSS seen while the row ran
  bool ok = true;
};

Phase throughput_phase(unsigned clients, unsigned calls_per_client,
                       long server_pid) {
  Phase phase;
  phase.clients = clients;
  phase.calls = clients * calls_per_client;
  std::vector<MYSQL *> connections;
  for (unsigned i = 0; i < clients; ++i) {
    MYSQL *connection = connect_to_server();
    if (connection == nullptr) {
      phase.ok = false;
      break;
    }
    connections.push_back(connection);
  }
  if (!phase.ok) {
    for (MYSQL *connection : connections) mysql_close(connection);
    return phase;
  }

  std::latch ready(static_cast<std::ptrdiff_t>(clients));
  std::latch go(1);
  std::atomic<bool> all_ok{true};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      mysql_thread_init();
      const std::string query =
          "SELECT argon2_password('client " + std::to_string(i) + "')";
      std::string value;
      ready.count_down();
      go.wait();
      for (unsigned call = 0; call < calls_per_client; ++call) {
        if (!run(connections[i], query, &value) ||
            !starts_with(value, default_prefix)) {
          all_ok = false;
        }
      }
      mysql_thread_end();
    });
  }
  ready.wait();
  // Let the server settle after the connections came in.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  phase.idle_kib = bench::proc_status_kib(server_pid, "VmRSS");
  bool peak_reset = bench::reset_peak_rss(server_pid);

  std::atomic<bool> sampling{true};
  long sampled = phase.idle_kib;
  std::thread sampler([&] {
    while (sampling) {
      sampled = std::max(sampled, bench::proc_status_kib(server_pid, "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  bench::Clock::time_point start = bench::Clock::now();
  go.count_down();
  for (std::thread &thread : threads) thread.join();
  phase.seconds = bench::elapsed_ms(start, bench::Clock::now()) / 1000.0;
  sampling = false;
  sampler.join();
  phase.sampled_kib = sampled;
  if (peak_reset) phase.peak_kib = bench::proc_status_kib(server_pid, "VmHWM");
  phase.ok = all_ok;
  for (MYSQL *connection : connections) mysql_close(connection);
  return phase;
}

int throughput(unsigned total_calls, long server_pid) {
  std::printf("\n== throughput: N connections hashing at the defaults at "
              "once, %u calls per row (%s)\n", total_calls,
              bench::machine_line().c_str());
  std::printf("%7s %6s %8s %9s %9s %9s %10s %14s %14s\n", "clients", "calls",
              "seconds", "hashes/s", "speed-up", "idle MiB", "peak MiB",
              "MiB/hash HWM", "MiB/hash RSS");
  double single_rate = 0;
  bool ok = true;
  for (unsigned clients : {1u, 2u, 4u, 8u, 16u}) {
    unsigned per_client = std::max(1u, total_calls / clients);
    Phase phase = throughput_phase(clients, per_client, server_pid);
    if (!phase.ok) {
      std::fprintf(stderr, "the %u-connection row failed\n", clients);
      ok = false;
      continue;
    }
    double rate = phase.calls / phase.seconds;
    if (clients == 1) single_rate = rate;
    double n = static_cast<double>(clients);
    std::printf("%7u %6u %8.2f %9.2f %9.2f %9.1f ", clients, phase.calls,
                phase.seconds, rate, single_rate > 0 ? rate / single_rate : 0,
                bench::mib(phase.idle_kib));
    if (phase.peak_kib >= 0) {
      std::printf("%10.1f %14.1f", bench::mib(phase.peak_kib),
                  bench::mib(phase.peak_kib - phase.idle_kib) / n);
    } else {
      std::printf("%10s %14s", "-", "-");
    }
    std::printf(" %14.1f\n", bench::mib(phase.sampled_kib - phase.idle_kib) / n);
  }
  std::printf("(peak MiB: the server's VmHWM, reset when the row starts; "
              "MiB/hash: (peak - idle) / clients, from VmHWM and from VmRSS "
              "sampled every 5 ms; one hash at the defaults needs 64 MiB)\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET SERVER_PID\n", argv[0]);
    return 2;
  }
  socket_path = argv[1];
  long server_pid = std::strtol(argv[2], nullptr, 10);
  if (sodium_init() < 0 || mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "library initialisation failed\n");
    return 1;
  }
  if (bench::proc_status_kib(server_pid, "VmRSS") < 0) {
    std::fprintf(stderr, "no process %ld to measure\n", server_pid);
    return 1;
  }
  int status = latency(bench::env_count("BENCH_REPS", 21));
  if (status == 0) {
    status = throughput(bench::env_count("BENCH_CALLS", 48), server_pid);
  }
  mysql_library_end();
  return status;
}
