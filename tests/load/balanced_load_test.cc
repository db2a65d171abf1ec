// SPDX-License-Identifier: BSD-3-Clause
// Load through a balancer (HAProxy) in front of several servers: clients
// sign users up and log them in over TCP, each with one pooled connection
// for sign-ups and one for logins, and retry an operation once on a new
// connection, after a pause, when the old one is lost (a node killed or
// stopped under them). The script that drives it kills and restarts servers meanwhile
// and names the phases whose login rates it compares.
//
// usage: argon2id_balanced_load_test SIGN_UP_ADDRESS:PORT LOGIN_ADDRESS:PORT
// For a Galera cluster both are the balancer's address; for replicas the
// first is the primary and the second the balancer in front of the replicas.
// The table balanced_users (id BIGINT PRIMARY KEY, h VARCHAR(255)) must
// exist and be empty in the database test; the functions must be registered.
//
// Each client first signs up one user with the login costs, then loops:
// most operations log that user in (every fifth with a wrong password),
// which is what the rates count; every tenth signs a new user up (small
// costs, every fourth with the login costs) and logs it in at once.
// Prints "ready" once every client has its first user, then reads
// commands on standard input, one a line:
//   phase NAME          counts from now on go to the phase NAME
//   stop                the clients stop after their current operation
//   check ADDRESS:PORT  every sign-up that was told it committed is on that
//                       server, with the same string as on the servers
//                       checked before, verifies there with its password
//                       and not with a wrong one, and libargon2 agrees
// At the end of input it prints one line per phase,
//   phase=NAME seconds=S logins=N rate=R p50_ms=A p99_ms=B max_ms=C lost=L outage_ms=O
// (latencies of the counted logins, a retry's included; lost: attempts
// whose connection was lost; outage: the longest time a client went from a
// lost connection to its next answer), then the
// failures, and exits 1 if there was any: a login that answered wrong, an
// operation that failed again after its retry, any other error.
//   BALANCED_LOAD_CLIENTS     clients (default 45)
//   BALANCED_LOAD_COSTS       m,t,p of the users whose logins are counted
//                             (default 65536,3,1)
//   BALANCED_LOAD_SIGN_UPS    0: no sign-ups in the loop (benchmarks)
//   BALANCED_LOAD_GTID_WAIT   1: logins go to asynchronous replicas; each
//                             login after a sign-up first waits with
//                             MASTER_GTID_WAIT for the primary's position
//   BALANCED_LOAD_RETRY_PAUSE_MS  the pause before a retry (default 1500)
//   BALANCED_LOAD_USER, BALANCED_LOAD_PASSWORD  the account (default
//                             argon2_app, no password)
#include <argon2.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned read_timeout_seconds = 60;
constexpr unsigned connect_timeout_seconds = 5;
constexpr unsigned sign_up_every = 10;
constexpr unsigned login_costs_sign_up_every = 4;
constexpr unsigned wrong_password_every = 5;
constexpr long fresh_user_base = 1000000;
// A lost connection is retried after this pause: a node that is shutting
// down still accepts connections for a moment and then drops them, and
// leastconn sends every client that reconnects to it, the node with the
// fewest connections, until the balancer's checks have taken it out (two
// checks 200 ms apart, each of up to 200 ms on a busy machine).
std::chrono::milliseconds retry_pause{1500};
const char small_costs[] = "1024, 1, 1";
// An unknown user is checked against this string, so that a sign-up that
// a node has not applied yet gives 0 for the right password: a wrong answer.
const char dummy_hash[] =
    "$argon2id$v=19$m=1024,t=1,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

struct Address {
  std::string host;
  unsigned port = 0;
};

bool parse_address(const std::string &text, Address *address) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  address->host = text.substr(0, colon);
  address->port = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
  return address->port != 0;
}

std::string env_text(const char *name, const char *fallback) {
  const char *text = std::getenv(name);
  return text == nullptr ? fallback : text;
}

unsigned env_count(const char *name, unsigned fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

std::string account_user, account_password;
std::string login_costs;
bool wait_for_gtid = false;

std::mutex report_mutex;
unsigned long failure_count = 0;
std::vector<std::string> first_failures;

void fail(const std::string &what) {
  std::lock_guard<std::mutex> lock(report_mutex);
  if (++failure_count <= 30) first_failures.push_back(what);
}

MYSQL *connect_to(const Address &address, std::string *error) {
  MYSQL *connection = mysql_init(nullptr);
  if (connection == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &read_timeout_seconds);
  mysql_options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout_seconds);
  if (mysql_real_connect(connection, address.host.c_str(), account_user.c_str(),
                         account_password.c_str(), "test", address.port, nullptr, 0) == nullptr) {
    *error = std::to_string(mysql_errno(connection)) + " " + mysql_error(connection);
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

// What became of a statement. `lost` is what a client retries on a new
// connection: the connection went away, or the node it reached is shutting
// down, not part of the cluster's primary component, or aborted the
// transaction as it left.
enum class Outcome { ok, lost, refused };

bool is_lost(unsigned code) {
  switch (code) {
    case 2002:  // CR_CONNECTION_ERROR
    case 2003:  // CR_CONN_HOST_ERROR
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1927:  // ER_CONNECTION_KILLED
    case 1047:  // ER_UNKNOWN_COM_ERROR: WSREP has not yet prepared node
    case 1213:  // ER_LOCK_DEADLOCK: a write set aborted as a node left
    case 1180:  // ER_ERROR_DURING_COMMIT: the node left the primary component
      return true;
    default:
      return false;
  }
}

// Runs a statement; `value` gets the first column of its first row. On
// failure *code and *error say why.
Outcome run(MYSQL *connection, const std::string &statement, std::string *value,
            unsigned *code, std::string *error) {
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    *code = mysql_errno(connection);
    *error = std::to_string(*code) + " " + mysql_error(connection);
    return is_lost(*code) ? Outcome::lost : Outcome::refused;
  }
  MYSQL_RES *result = mysql_store_result(connection);
  if (result == nullptr) {
    if (mysql_field_count(connection) == 0) return Outcome::ok;
    *code = mysql_errno(connection);
    *error = std::to_string(*code) + " " + mysql_error(connection);
    return is_lost(*code) ? Outcome::lost : Outcome::refused;
  }
  MYSQL_ROW row = mysql_fetch_row(result);
  if (value != nullptr) *value = row == nullptr || row[0] == nullptr ? "NULL" : row[0];
  mysql_free_result(result);
  return Outcome::ok;
}

std::string login_statement(const std::string &password, long user) {
  return "SELECT argon2_pverify('" + password + "', COALESCE((SELECT h FROM balanced_users WHERE id = " +
         std::to_string(user) + "), '" + dummy_hash + "'))";
}

// The phases the driving script names; clients read the current index.
std::mutex phase_mutex;
std::vector<std::string> phase_names{"start"};
std::vector<Clock::time_point> phase_starts{Clock::now()};
std::atomic<unsigned> current_phase{0};
std::atomic<bool> stopping{false};

struct PhaseCounts {
  std::vector<double> login_ms;
  unsigned long lost = 0;
  double longest_outage_ms = 0;
};

// A user the client was told had committed, and its password.
struct SignedUp {
  long id;
  std::string password;
};

std::string wrong_password_for(const std::string &password) { return password + " but wrong"; }

class Client {
 public:
  Client(unsigned index, Address sign_up, Address login)
      : index_(index), sign_up_address_(std::move(sign_up)), login_address_(std::move(login)),
        random_(std::random_device{}()) {}

  // Signs up this client's first user; false when that failed.
  bool prepare() {
    seed_ = SignedUp{static_cast<long>(index_) + 1, new_password()};
    return sign_up(seed_, login_costs);
  }

  void loop() {
    for (unsigned n = 1; !stopping.load(); ++n) {
      if (sign_ups_ && n % sign_up_every == 0) {
        SignedUp fresh{(static_cast<long>(index_) + 1) * fresh_user_base + n, new_password()};
        bool costly = n % (sign_up_every * login_costs_sign_up_every) == 0;
        if (sign_up(fresh, costly ? login_costs : small_costs)) log_in(fresh, true, false);
      } else {
        log_in(seed_, n % wrong_password_every != 0, true);
      }
    }
    close(&sign_up_connection_);
    close(&login_connection_);
  }

  void set_sign_ups(bool on) { sign_ups_ = on; }
  const std::vector<SignedUp> &signed_up() const { return signed_up_; }
  const std::vector<PhaseCounts> &counts() const { return counts_; }

 private:
  std::string new_password() { return "balanced password " + std::to_string(random_()); }

  PhaseCounts &phase_counts() {
    unsigned phase = current_phase.load();
    if (counts_.size() <= phase) counts_.resize(phase + 1);
    return counts_[phase];
  }

  static void close(MYSQL **connection) {
    if (*connection != nullptr) mysql_close(*connection);
    *connection = nullptr;
  }

  // Runs attempt(connection, retrying) on *connection, connecting first when
  // there is none; on a lost connection, once more on a new one. False, with
  // the failure recorded, when it did not succeed.
  template <typename Attempt>
  bool perform(const char *what, const Address &address, MYSQL **connection, Attempt attempt) {
    Clock::time_point lost_at{};
    std::string first_error;
    for (unsigned retry = 0; retry < 2; ++retry) {
      std::string error;
      Outcome outcome = Outcome::lost;
      if (*connection == nullptr) *connection = connect_to(address, &error);
      if (*connection != nullptr) outcome = attempt(*connection, retry == 1, &error);
      if (outcome == Outcome::ok) {
        if (retry == 1) {
          PhaseCounts &counts = phase_counts();
          double outage = std::chrono::duration<double, std::milli>(Clock::now() - lost_at).count();
          counts.longest_outage_ms = std::max(counts.longest_outage_ms, outage);
        }
        return true;
      }
      close(connection);
      if (outcome == Outcome::refused) {
        fail("client " + std::to_string(index_) + ": " + what + ": " + error);
        return false;
      }
      ++phase_counts().lost;
      if (retry == 0) {
        lost_at = Clock::now();
        first_error = error;
        std::this_thread::sleep_for(retry_pause);
      } else {
        fail("client " + std::to_string(index_) + ": " + what + " failed twice in a row: " +
             first_error + ", then " + error);
        // Already a failure; a pause keeps a client with no server to
        // reach from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  }

  bool sign_up(const SignedUp &user, const std::string &costs) {
    std::string insert = "INSERT INTO balanced_users VALUES (" + std::to_string(user.id) +
                         ", argon2_password('" + user.password + "', NULL, NULL, " + costs + "))";
    std::string position;
    bool ok = perform("sign-up", sign_up_address_, &sign_up_connection_,
                      [&](MYSQL *connection, bool retrying, std::string *error) {
                        unsigned code = 0;
                        Outcome outcome = run(connection, insert, nullptr, &code, error);
                        // The first try committed before its answer was lost.
                        if (outcome == Outcome::refused && retrying && code == 1062) {
                          outcome = Outcome::ok;
                        }
                        if (outcome == Outcome::ok && wait_for_gtid) {
                          outcome = run(connection, "SELECT @@gtid_binlog_pos", &position, &code, error);
                        }
                        return outcome;
                      });
    if (!ok) return false;
    signed_up_.push_back(user);
    pending_position_ = position;
    return true;
  }

  // Logs the user in and checks the answer; `counted` logins make the rate.
  void log_in(const SignedUp &user, bool right_password, bool counted) {
    std::string password = right_password ? user.password : wrong_password_for(user.password);
    std::string statement = login_statement(password, user.id);
    std::string answer;
    Clock::time_point start = Clock::now();
    bool ok = perform("login", login_address_, &login_connection_,
                      [&](MYSQL *connection, bool, std::string *error) {
                        unsigned code = 0;
                        if (!pending_position_.empty()) {
                          std::string waited;
                          Outcome outcome = run(connection,
                                                "SELECT MASTER_GTID_WAIT('" + pending_position_ + "', 30)",
                                                &waited, &code, error);
                          if (outcome != Outcome::ok) return outcome;
                          if (waited != "0") {
                            *error = "the replica did not reach " + pending_position_ + " within 30 s";
                            return Outcome::refused;
                          }
                        }
                        return run(connection, statement, &answer, &code, error);
                      });
    if (!ok) return;
    pending_position_.clear();
    std::string expected = right_password ? "1" : "0";
    if (answer != expected) {
      fail("client " + std::to_string(index_) + ": user " + std::to_string(user.id) + " with the " +
           (right_password ? "right" : "wrong") + " password: argon2_pverify gave " + answer);
    }
    if (counted) {
      phase_counts().login_ms.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }

  unsigned index_;
  Address sign_up_address_, login_address_;
  std::mt19937_64 random_;
  bool sign_ups_ = true;
  SignedUp seed_;
  std::string pending_position_;
  MYSQL *sign_up_connection_ = nullptr;
  MYSQL *login_connection_ = nullptr;
  std::vector<SignedUp> signed_up_;
  std::vector<PhaseCounts> counts_;
};

// The string of each user on the servers checked so far, and the strings
// libargon2 has already judged.
std::map<long, std::string> strings_seen;
std::mutex judged_mutex;
std::map<std::string, bool> judged_by_libargon2;

// libargon2's verdict on a string for the password and a wrong one, once
// per string.
bool libargon2_agrees(const std::string &hash, const std::string &password) {
  {
    std::lock_guard<std::mutex> lock(judged_mutex);
    auto found = judged_by_libargon2.find(hash);
    if (found != judged_by_libargon2.end()) return found->second;
  }
  const std::string wrong = wrong_password_for(password);
  bool agrees = argon2id_verify(hash.c_str(), password.data(), password.size()) == ARGON2_OK &&
                argon2id_verify(hash.c_str(), wrong.data(), wrong.size()) == ARGON2_VERIFY_MISMATCH;
  std::lock_guard<std::mutex> lock(judged_mutex);
  judged_by_libargon2[hash] = agrees;
  return agrees;
}

std::map<long, std::string> read_table(const Address &address, const std::string &where,
                                       const std::string &primary_position) {
  std::map<long, std::string> held;
  std::string error;
  MYSQL *connection = connect_to(address, &error);
  if (connection == nullptr) {
    fail(where + "connect: " + error);
    return held;
  }
  unsigned code = 0;
  std::string replicated, waited;
  // A replica first applies everything the primary had; the primary itself
  // (which has replicated nothing) has it already.
  if (!primary_position.empty() &&
      run(connection, "SELECT @@gtid_slave_pos", &replicated, &code, &error) == Outcome::ok &&
      !replicated.empty() &&
      (run(connection, "SELECT MASTER_GTID_WAIT('" + primary_position + "', 60)", &waited, &code,
           &error) != Outcome::ok ||
       waited != "0")) {
    fail(where + "did not reach the primary's position " + primary_position + ": " + error);
  }
  if (mysql_query(connection, "SELECT id, h FROM balanced_users") != 0) {
    fail(where + "reading the table: " + mysql_error(connection));
  } else if (MYSQL_RES *result = mysql_store_result(connection)) {
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      held[std::strtol(row[0], nullptr, 10)] = row[1] == nullptr ? "NULL" : row[1];
    }
    mysql_free_result(result);
  }
  mysql_close(connection);
  return held;
}

// Every user must be on the server, with the string the servers checked
// before hold, which the server and libargon2 verify with the password and
// refuse with a wrong one.
void check_server(const Address &address, const std::vector<SignedUp> &users,
                  const std::string &primary_position) {
  std::string where = "server " + address.host + ":" + std::to_string(address.port) + ": ";
  const std::map<long, std::string> held = read_table(address, where, primary_position);
  for (const SignedUp &user : users) {
    auto found = held.find(user.id);
    std::string who = where + "user " + std::to_string(user.id);
    if (found == held.end()) {
      fail(who + " signed up but is missing");
    } else if (strings_seen.emplace(user.id, found->second).first->second != found->second) {
      fail(who + " holds another string than the servers checked before");
    }
  }
  // On a few connections at once: the computations are the slow part.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      mysql_thread_init();
      std::string error;
      MYSQL *own = connect_to(address, &error);
      if (own == nullptr) fail(where + "connect: " + error);
      for (std::size_t i; own != nullptr && (i = next++) < users.size();) {
        const SignedUp &user = users[i];
        auto found = held.find(user.id);
        if (found == held.end()) continue;
        const std::string &hash = found->second;
        std::string who = where + "user " + std::to_string(user.id);
        std::string right, wrong;
        unsigned code = 0;
        if (run(own, "SELECT argon2_pverify('" + user.password + "', '" + hash + "')", &right,
                &code, &error) != Outcome::ok ||
            run(own, "SELECT argon2_pverify('" + wrong_password_for(user.password) + "', '" + hash + "')",
                &wrong, &code, &error) != Outcome::ok) {
          fail(who + ": verifying: " + error);
        } else if (right != "1" || wrong != "0") {
          fail(who + ": argon2_pverify gave " + right + " for the right password and " + wrong +
               " for a wrong one");
        }
        if (!libargon2_agrees(hash, user.password)) {
          fail(who + ": libargon2 does not agree with the string " + hash);
        }
      }
      if (own != nullptr) mysql_close(own);
      mysql_thread_end();
    });
  }
  for (std::thread &thread : threads) thread.join();
  std::fprintf(stderr, "%schecked %zu sign-ups (%zu rows)\n", where.c_str(), users.size(), held.size());
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void print_phases(const std::vector<Client> &clients, Clock::time_point stopped) {
  for (unsigned phase = 0; phase < phase_names.size(); ++phase) {
    PhaseCounts total;
    for (const Client &client : clients) {
      if (phase >= client.counts().size()) continue;
      const PhaseCounts &counts = client.counts()[phase];
      total.login_ms.insert(total.login_ms.end(), counts.login_ms.begin(), counts.login_ms.end());
      total.lost += counts.lost;
      total.longest_outage_ms = std::max(total.longest_outage_ms, counts.longest_outage_ms);
    }
    Clock::time_point end = phase + 1 < phase_starts.size() ? phase_starts[phase + 1] : stopped;
    double seconds = std::chrono::duration<double>(end - phase_starts[phase]).count();
    std::printf("phase=%s seconds=%.1f logins=%zu rate=%.1f p50_ms=%.0f p99_ms=%.0f max_ms=%.0f lost=%lu "
                "outage_ms=%.0f\n",
                phase_names[phase].c_str(), seconds, total.login_ms.size(),
                seconds > 0 ? static_cast<double>(total.login_ms.size()) / seconds : 0.0,
                percentile(total.login_ms, 0.5), percentile(total.login_ms, 0.99),
                percentile(total.login_ms, 1.0), total.lost,
                total.longest_outage_ms);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Address sign_up_address, login_address;
  if (argc != 3 || !parse_address(argv[1], &sign_up_address) || !parse_address(argv[2], &login_address)) {
    std::fprintf(stderr, "usage: %s SIGN_UP_ADDRESS:PORT LOGIN_ADDRESS:PORT\n", argv[0]);
    return 2;
  }
  unsigned client_count = env_count("BALANCED_LOAD_CLIENTS", 45);
  bool sign_ups = env_count("BALANCED_LOAD_SIGN_UPS", 1) != 0;
  wait_for_gtid = env_count("BALANCED_LOAD_GTID_WAIT", 0) != 0;
  login_costs = env_text("BALANCED_LOAD_COSTS", "65536,3,1");
  retry_pause = std::chrono::milliseconds(env_count("BALANCED_LOAD_RETRY_PAUSE_MS", 1500));
  account_user = env_text("BALANCED_LOAD_USER", "argon2_app");
  account_password = env_text("BALANCED_LOAD_PASSWORD", "");
  if (client_count == 0 || login_costs.find_first_not_of("0123456789,") != std::string::npos) {
    std::fprintf(stderr, "BALANCED_LOAD_CLIENTS must be positive and BALANCED_LOAD_COSTS m,t,p\n");
    return 2;
  }
  if (mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "mysql_library_init failed\n");
    return 1;
  }

  std::vector<Client> clients;
  clients.reserve(client_count);
  for (unsigned i = 0; i < client_count; ++i) {
    clients.emplace_back(i, sign_up_address, login_address);
    clients.back().set_sign_ups(sign_ups);
  }
  std::latch prepared(client_count);
  std::atomic<bool> all_prepared{true};
  std::vector<std::thread> threads;
  for (Client &client : clients) {
    threads.emplace_back([&] {
      mysql_thread_init();
      if (!client.prepare()) all_prepared = false;
      prepared.arrive_and_wait();
      if (all_prepared) client.loop();
      mysql_thread_end();
    });
  }
  prepared.wait();
  std::printf("%s\n", all_prepared ? "ready" : "not ready: a first sign-up failed");
  std::fflush(stdout);

  Clock::time_point stopped = Clock::now();
  std::vector<SignedUp> users;
  std::string primary_position;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("phase ", 0) == 0) {
      std::lock_guard<std::mutex> lock(phase_mutex);
      phase_names.push_back(line.substr(6));
      phase_starts.push_back(Clock::now());
      current_phase = static_cast<unsigned>(phase_names.size() - 1);
    } else if (line == "stop" && !stopping) {
      stopping = true;
      for (std::thread &thread : threads) thread.join();
      threads.clear();
      stopped = Clock::now();
      for (const Client &client : clients) {
        users.insert(users.end(), client.signed_up().begin(), client.signed_up().end());
      }
      if (wait_for_gtid) {
        std::string error, value;
        unsigned code = 0;
        MYSQL *primary = connect_to(sign_up_address, &error);
        if (primary == nullptr ||
            run(primary, "SELECT @@gtid_binlog_pos", &primary_position, &code, &error) != Outcome::ok) {
          fail("reading the primary's position: " + error);
        }
        if (primary != nullptr) mysql_close(primary);
      }
    } else if (line.rfind("check ", 0) == 0 && stopping) {
      Address address;
      if (parse_address(line.substr(6), &address)) check_server(address, users, primary_position);
      else fail("not an address: " + line);
    } else if (!line.empty()) {
      fail("unknown command (or check before stop): " + line);
    }
  }
  if (!stopping) {
    stopping = true;
    for (std::thread &thread : threads) thread.join();
    stopped = Clock::now();
  }
  if (!all_prepared) fail("a client could not sign up its first user");
  print_phases(clients, stopped);
  std::fprintf(stderr, "balanced load: %u clients, %zu sign-ups told committed\n", client_count,
               users.size());
  mysql_library_end();
  for (const std::string &failure : first_failures) std::printf("FAIL: %s\n", failure.c_str());
  if (failure_count != 0) {
    std::printf("balanced load test FAILED (%lu failures)\n", failure_count);
    return 1;
  }
  std::printf("balanced load test passed\n");
  return 0;
}
