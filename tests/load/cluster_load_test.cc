// SPDX-License-Identifier: BSD-3-Clause
// Load test through a three-node cluster: clients sign users up on one
// node and log them in on another, each client with a connection to every
// node, for a fixed time. Every string is checked with libargon2 (the right
// password verifies, a wrong one does not), every answer of
// argon2_pverify must be 1 or 0 as the reference says, and at the end every
// node must hold exactly the strings that were signed up, byte for byte.
//
// usage: argon2id_cluster_load_test SOCKET1 SOCKET2 SOCKET3
// The table test.cluster_users (id INT PRIMARY KEY, h VARCHAR(255)) must
// exist and be empty; the functions must be registered on every node.
// Prints "cluster load test passed" and exits 0 when every check held;
// otherwise prints the failures and exits 1. Counts go to stderr.
//   CLUSTER_LOAD_CLIENTS   concurrent clients (default 8)
//   CLUSTER_LOAD_SECONDS   how long clients start new sign-ups (default 20)
#include <argon2.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned node_count = 3;
constexpr unsigned default_costs_every = 8;
constexpr unsigned read_timeout_seconds = 120;
const char small_prefix[] = "$argon2id$v=19$m=1024,t=1,p=1$";
const char default_prefix[] = "$argon2id$v=19$m=65536,t=3,p=1$";
const char dummy_hash[] =
    "$argon2id$v=19$m=1024,t=1,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

const char *sockets[node_count];

std::mutex report_mutex;
unsigned long failure_count = 0;
std::vector<std::string> first_failures;

void fail(const std::string &what) {
  std::lock_guard<std::mutex> lock(report_mutex);
  if (++failure_count <= 20) first_failures.push_back(what);
}

unsigned env_count(const char *name, unsigned fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  long value = std::strtol(text, nullptr, 10);
  return value > 0 ? static_cast<unsigned>(value) : fallback;
}

MYSQL *connect_to(unsigned node) {
  MYSQL *connection = mysql_init(nullptr);
  if (connection == nullptr) return nullptr;
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &read_timeout_seconds);
  if (mysql_real_connect(connection, nullptr, "root", nullptr, "test", 0,
                         sockets[node], 0) == nullptr) {
    fail("node " + std::to_string(node + 1) + ": connect: " +
         mysql_error(connection));
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

// Runs a statement; for a query, returns its rows ("NULL" for SQL NULL).
// False, with the server's error in *error, when it fails.
bool run(MYSQL *connection, const std::string &statement,
         std::vector<std::vector<std::string>> *rows, std::string *error) {
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    *error = std::to_string(mysql_errno(connection)) + " " +
             mysql_error(connection);
    return false;
  }
  MYSQL_RES *result = mysql_store_result(connection);
  if (result == nullptr) {
    if (mysql_field_count(connection) == 0) return true;
    *error = mysql_error(connection);
    return false;
  }
  unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    unsigned long *lengths = mysql_fetch_lengths(result);
    std::vector<std::string> values;
    for (unsigned i = 0; i < columns; ++i) {
      values.push_back(row[i] == nullptr ? std::string("NULL")
                                         : std::string(row[i], lengths[i]));
    }
    if (rows != nullptr) rows->push_back(std::move(values));
  }
  mysql_free_result(result);
  return true;
}

bool starts_with(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

// What every client signed up: id -> string as the login node returned it.
std::mutex signed_up_mutex;
std::map<long, std::string> signed_up;
std::atomic<unsigned long> logins{0};

class Client {
 public:
  Client(unsigned id, Clock::time_point deadline)
      : id_(id), deadline_(deadline), random_(std::random_device{}()) {}

  void operator()() {
    mysql_thread_init();
    bool connected = true;
    for (unsigned node = 0; node < node_count; ++node) {
      connections_[node] = connect_to(node);
      connected = connected && connections_[node] != nullptr;
    }
    for (unsigned n = 0; connected && Clock::now() < deadline_; ++n) {
      if (!iterate(n)) break;
    }
    for (MYSQL *connection : connections_) {
      if (connection != nullptr) mysql_close(connection);
    }
    mysql_thread_end();
  }

 private:
  // Signs up user n of this client on one node and logs it in on the
  // next; false when a statement failed, which ends this client.
  bool iterate(unsigned n) {
    long user = static_cast<long>(id_) * 1000000 + n;
    unsigned sign_up_node = (id_ + n) % node_count;
    unsigned login_node = (sign_up_node + 1) % node_count;
    std::string password = "cluster pässwörd " + std::to_string(user) + " " +
                           std::to_string(random_()) + "a";
    std::string wrong = password.substr(0, password.size() - 1) + "b";
    bool default_costs = n % default_costs_every == 0;
    std::string where = "user " + std::to_string(user) + " (sign-up on node " +
                        std::to_string(sign_up_node + 1) +
                        ", login on node " + std::to_string(login_node + 1) +
                        "): ";
    std::string error;

    MYSQL *sign_up = connections_[sign_up_node];
    std::string hash_call = default_costs
                                ? "argon2_password(@pw)"
                                : "argon2_password(@pw, NULL, NULL, 1024, 1, 1)";
    if (!run(sign_up, "SET @pw = '" + password + "'", nullptr, &error) ||
        !run(sign_up,
             "INSERT INTO cluster_users VALUES (" + std::to_string(user) +
                 ", " + hash_call + ")",
             nullptr, &error)) {
      fail(where + "sign-up failed: " + error);
      return false;
    }

    MYSQL *login = connections_[login_node];
    std::vector<std::vector<std::string>> rows;
    // The string is read as the README shows for a cluster, with SELECT
    // ... INTO and a dummy for an unknown user: wsrep_sync_wait makes a
    // SELECT wait until this node has applied what the cluster committed
    // before it, but not a SET, whose subquery can miss the sign-up. A
    // missed sign-up gets the dummy and fails the checks below.
    if (!run(login, "SET @pw = '" + password + "', @wrong = '" + wrong + "'",
             nullptr, &error) ||
        !run(login,
             "SELECT COALESCE((SELECT h FROM cluster_users WHERE id = " +
                 std::to_string(user) + "), '" + dummy_hash + "') INTO @h",
             nullptr, &error) ||
        !run(login,
             "SELECT @h, argon2_pverify(@pw, @h), argon2_pverify(@wrong, @h)",
             &rows, &error)) {
      fail(where + "login failed: " + error);
      return false;
    }
    ++logins;
    if (rows.size() != 1 || rows[0].size() != 3) {
      fail(where + "login gave no single row");
      return true;
    }
    const std::string &hash = rows[0][0];
    if (!starts_with(hash, default_costs ? default_prefix : small_prefix)) {
      fail(where + "string not seen or with other costs: " + hash);
    } else if (argon2id_verify(hash.c_str(), password.data(),
                               password.size()) != ARGON2_OK) {
      fail(where + "libargon2 does not verify the string " + hash);
    } else if (argon2id_verify(hash.c_str(), wrong.data(), wrong.size()) !=
               ARGON2_VERIFY_MISMATCH) {
      fail(where + "libargon2 accepts a wrong password for " + hash);
    }
    if (rows[0][1] != "1") fail(where + "right password gave " + rows[0][1]);
    if (rows[0][2] != "0") fail(where + "wrong password gave " + rows[0][2]);
    std::lock_guard<std::mutex> lock(signed_up_mutex);
    signed_up[user] = hash;
    return true;
  }

  unsigned id_;
  Clock::time_point deadline_;
  std::mt19937_64 random_;
  MYSQL *connections_[node_count] = {nullptr, nullptr, nullptr};
};

// Every node must hold exactly the strings the logins saw.
void compare_nodes() {
  for (unsigned node = 0; node < node_count; ++node) {
    MYSQL *connection = connect_to(node);
    if (connection == nullptr) continue;
    std::vector<std::vector<std::string>> rows;
    std::string error;
    if (!run(connection, "SELECT id, h FROM cluster_users ORDER BY id", &rows,
             &error)) {
      fail("node " + std::to_string(node + 1) + ": reading the table: " +
           error);
    } else {
      std::map<long, std::string> held;
      for (const auto &row : rows) held[std::stol(row[0])] = row[1];
      if (held != signed_up) {
        fail("node " + std::to_string(node + 1) + " holds " +
             std::to_string(held.size()) + " strings, not the " +
             std::to_string(signed_up.size()) + " signed up, or others");
      }
    }
    mysql_close(connection);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 1 + node_count) {
    std::fprintf(stderr, "usage: %s SOCKET1 SOCKET2 SOCKET3\n", argv[0]);
    return 2;
  }
  for (unsigned node = 0; node < node_count; ++node) sockets[node] = argv[1 + node];
  unsigned clients = env_count("CLUSTER_LOAD_CLIENTS", 8);
  unsigned seconds = env_count("CLUSTER_LOAD_SECONDS", 20);
  if (mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "mysql_library_init failed\n");
    return 1;
  }

  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::seconds(seconds);
  std::vector<Client> workers;
  workers.reserve(clients);
  for (unsigned i = 0; i < clients; ++i) workers.emplace_back(i, deadline);
  std::vector<std::thread> threads;
  for (Client &worker : workers) threads.emplace_back(std::ref(worker));
  for (std::thread &thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  compare_nodes();
  std::fprintf(stderr,
               "cluster load: %u clients, %.1f s, %zu sign-ups, %lu logins, "
               "%lu failures\n",
               clients, elapsed, signed_up.size(), logins.load(),
               failure_count);
  mysql_library_end();
  if (signed_up.empty()) fail("no sign-up completed");
  if (failure_count == 0) {
    std::printf("cluster load test passed\n");
    return 0;
  }
  for (const std::string &failure : first_failures) {
    std::printf("FAIL: %s\n", failure.c_str());
  }
  std::printf("cluster load test FAILED (%lu failures)\n", failure_count);
  return 1;
}
