// SPDX-License-Identifier: BSD-3-Clause
// Load test through a running server: many client connections at once, on
// the Unix socket, each with its own password in user variables, hashing
// with small costs and verifying the right and a wrong password, with now
// and then a call whose initialisation must fail. Every answer is checked;
// the server must still answer at the end, and its resident memory must
// not grow between the end of a warm-up and the end of the run.
//
// usage: argon2id_load_test SOCKET SERVER_PID
// Exit status 0 when every check held, 1 otherwise.
//   LOAD_CONNECTIONS   concurrent connections (default 32)
//   LOAD_ITERATIONS    iterations per connection (default 150)
//   LOAD_SECONDS       no iteration starts after this (default 120)
#include <mysql.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// Since a bad call comes every 8 iterations, a full warm-up of 20 already includes at least two
// per connection, so the memory they make the server keep is in the first measurement too.
constexpr unsigned warmup_iterations = 20;
constexpr unsigned bad_call_every = 8;
// In KiB, so 32 MiB. Each small hash works in 1024 KiB, so losing the resident work memory of some
// 33 calls would already exceed it.
constexpr long rss_growth_limit_kib = 32 * 1024;
// In seconds. A server that stops answering then shows up as a failed statement instead of
// blocking a client for good.
constexpr unsigned read_timeout_seconds = 60;
constexpr unsigned er_cant_initialize_udf = 1123;
// Must match the costs 1024, 1, 1 that iterate passes to argon2_password.
const char small_prefix[] = "$argon2id$v=19$m=1024,t=1,p=1$";
// Prefix, 16 salt bytes and a 32-byte tag in unpadded base64.
constexpr size_t small_hash_length = sizeof small_prefix - 1 + 22 + 1 + 43;

// Set in main before any thread starts and only read afterwards.
const char *socket_path = nullptr;

// Calls whose initialisation fails, with the exact error text.
struct BadCall {
  const char *statement;
  const char *message;
};
// Some statements use @pw, so they belong on a connection where it has been set. The messages are
// compared whole, so any change of wording in the functions must be made here too.
const BadCall bad_calls[] = {
    {"SELECT argon2_password(@pw, NULL, NULL, 512, 1, 1)",
     "Can't initialize function 'argon2_password'; "
     "Error: il parametro m deve essere almeno 1024"},
    {"SELECT argon2_pverify(@pw, 'not a hash')",
     "Can't initialize function 'argon2_pverify'; "
     "Error: formato dell'hash non valido, deve iniziare con $argon2id$"},
    {"SELECT argon2_password('')",
     "Can't initialize function 'argon2_password'; "
     "Error: la password non può essere NULL o vuota"},
    {"SELECT argon2_pverify(@pw, NULL)",
     "Can't initialize function 'argon2_pverify'; "
     "Error: l'hash non può essere NULL o vuoto"},
    {"SELECT argon2_password(@pw, NULL, NULL, 1024, 1, 1, 20)",
     "Can't initialize function 'argon2_password'; "
     "Error: la lunghezza dell'hash deve essere 16, 32 o 64 byte"},
};
constexpr size_t bad_call_count = sizeof bad_calls / sizeof bad_calls[0];

// Failures by kind: how many, and the first one of each kind in full.
class Failures {
 public:
  // The map creates an entry with count 0 on first use, so only the first detail of a kind is
  // kept; a fault repeated thousands of times still prints one line. Any thread may call this.
  void add(const std::string &kind, const std::string &detail) {
    std::lock_guard<std::mutex> lock(mutex_);
    Kind &entry = kinds_[kind];
    if (entry.count++ == 0) entry.first = detail;
    ++total_;
  }
  unsigned long total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  void print() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[kind, entry] : kinds_) {
      std::printf("FAIL: %s: %lu time(s); first: %s\n", kind.c_str(),
                  entry.count, entry.first.c_str());
    }
  }

 private:
  struct Kind {
    unsigned long count = 0;
    std::string first;
  };
  std::mutex mutex_;
  std::map<std::string, Kind> kinds_;
  unsigned long total_ = 0;
};

// Shared by all client threads: Failures locks itself, the counters are atomic, and all_hashes
// needs hashes_mutex until the threads have been joined.
Failures failures;
std::atomic<unsigned long> good_calls{0};
std::atomic<unsigned long> bad_calls_made{0};
std::mutex hashes_mutex;
std::set<std::string> all_hashes;


// Returns null with the reason in *error, or a connection the caller must close.
MYSQL *connect_to_server(std::string *error) {
  MYSQL *connection = mysql_init(nullptr);
  if (connection == nullptr) {
    *error = "mysql_init failed";
    return nullptr;
  }
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(connection, MYSQL_OPT_READ_TIMEOUT, &read_timeout_seconds);
  if (mysql_real_connect(connection, nullptr, "root", nullptr, nullptr, 0,
                         socket_path, 0) == nullptr) {
    *error = std::string("connect: ") + mysql_error(connection);
    // A failed connect leaves the handle allocated, so it is closed here, after its error text has
    // been copied.
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

// The outcome of one statement: the columns of its single row, or the
// server's error.
struct Answer {
  // True for a statement without a result set, which leaves row empty, and for a result of exactly
  // one row. Failures noticed on the client side may leave error_number at 0.
  bool ok = false;
  std::vector<std::string> row;  // "NULL" for SQL NULL
  unsigned error_number = 0;
  std::string sqlstate;
  std::string error;
};

Answer run(MYSQL *connection, const std::string &statement) {
  Answer answer;
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    answer.error_number = mysql_errno(connection);
    answer.sqlstate = mysql_sqlstate(connection);
    answer.error = mysql_error(connection);
    return answer;
  }
  MYSQL_RES *result = mysql_store_result(connection);
  if (result == nullptr) {
    // A null result is ambiguous: with no columns the statement had nothing to return, as with
    // SET; with columns, fetching the result failed.
    answer.ok = mysql_field_count(connection) == 0;
    if (!answer.ok) answer.error = mysql_error(connection);
    return answer;
  }
  MYSQL_ROW row = mysql_fetch_row(result);
  // mysql_store_result has already brought over the whole result, so the row count is final here.
  if (row != nullptr && mysql_num_rows(result) == 1) {
    unsigned long *lengths = mysql_fetch_lengths(result);
    for (unsigned i = 0; i < mysql_num_fields(result); ++i) {
      answer.row.push_back(row[i] == nullptr
                               ? std::string("NULL")
                               : std::string(row[i], lengths[i]));
    }
    answer.ok = true;
  } else {
    answer.error = "not exactly one row";
  }
  mysql_free_result(result);
  return answer;
}

// Text for failure reports: a row of 1 and 0 becomes "row: [1] [0]".
std::string describe(const Answer &answer) {
  if (!answer.ok) {
    return "error " + std::to_string(answer.error_number) + " (" +
           answer.sqlstate + "): " + answer.error;
  }
  std::string text = "row:";
  for (const std::string &column : answer.row) text += " [" + column + "]";
  return text;
}

// What one connection does; also arrives at the two meeting points when
// something has gone wrong, so that the run always comes to its end.
struct Meeting {
  // Clients count down warmed and finished, and main waits on them; main counts down resume and
  // closing, and the clients wait. While main measures, the clients are therefore parked.
  std::latch warmed;
  std::latch resume{1};
  std::latch finished;
  std::latch closing{1};
  explicit Meeting(std::ptrdiff_t clients)
      : warmed(clients), finished(clients) {}
};

// One simulated user, run by one thread with a connection of its own. Its connection stays open
// through both memory measurements, so they compare the server under the same number of
// connections.
class Client {
 public:
  Client(unsigned id, unsigned iterations, Clock::time_point deadline)
      : id_(id), iterations_(iterations), deadline_(deadline) {
    // Different for every connection and every run; the wrong password
    // differs from the right one in its last character only.
    unsigned char token[6];
    // Six bytes become 12 hex digits plus a terminator, the 13 characters of hex. Letters, digits
    // and spaces alone make up the password, so it can stand in a quoted SQL literal unescaped.
    randombytes_buf(token, sizeof token);
    char hex[2 * sizeof token + 1];
    sodium_bin2hex(hex, sizeof hex, token, sizeof token);
    password_ = "load pässwörd " + std::to_string(id) + " " + hex + "a";
    wrong_ = password_.substr(0, password_.size() - 1) + "b";
  }

  // Connects, sets the session's passwords, warms up, waits for main, runs the remaining
  // iterations and waits again before closing. No failure returns early, since a latch not counted
  // down would leave main waiting forever.
  void operator()(Meeting &meeting) {
    mysql_thread_init();
    std::string error;
    connection_ = connect_to_server(&error);
    if (connection_ == nullptr) {
      fail("cannot connect", error);
    } else {
      Answer set = run(connection_, "SET @pw = '" + password_ +
                                        "', @wrong = '" + wrong_ + "'");
      if (!set.ok) fail("SET @pw failed", describe(set));
    }
    // Shared by both loops, so iteration numbers run on from the warm-up and the schedule of bad
    // calls is not restarted.
    unsigned done = 0;
    while (done < warmup_iterations && iterate(done)) ++done;
    meeting.warmed.count_down();
    meeting.resume.wait();
    while (done < iterations_ && iterate(done)) ++done;
    completed_ = done;
    meeting.finished.count_down();
    // Closing earlier would let the server free this connection's memory before the final
    // measurement.
    meeting.closing.wait();
    if (connection_ != nullptr) mysql_close(connection_);
    mysql_thread_end();
  }

  unsigned completed() const { return completed_; }

 private:
  // The connection number goes into the detail and not the kind, so the same failure on many
  // connections is counted as one kind.
  void fail(const std::string &kind, const std::string &detail) {
    failures.add(kind, "connection " + std::to_string(id_) + ": " + detail);
  }

  // One iteration; false when this connection cannot go on.
  bool iterate(unsigned iteration) {
    // Reaching the deadline is not recorded as a failure; main only notes the iterations that did
    // not run.
    if (connection_ == nullptr || Clock::now() >= deadline_) return false;

    // The hash stays in the session variable @h, so the next statement verifies exactly the string
    // that it also returns.
    Answer set = run(connection_,
                     "SET @h = argon2_password(@pw, NULL, NULL, 1024, 1, 1)");
    if (!set.ok) {
      fail("SET @h = argon2_password(...) failed", describe(set));
      // An SQL error costs this iteration its checks, but the client carries on if the connection
      // still responds.
      return alive();
    }
    ++good_calls;
    Answer check = run(connection_,
                       "SELECT @h, argon2_pverify(@pw, @h), "
                       "argon2_pverify(@wrong, @h)");
    if (!check.ok || check.row.size() != 3) {
      fail("SELECT @h, argon2_pverify(...) failed", describe(check));
      return alive();
    }
    // The SELECT verified twice, so an iteration that gets this far adds three good calls in all.
    good_calls += 2;
    const std::string &hash = check.row[0];
    // The prefix has 30 characters, so the full string must have 30 + 22 + 1 + 43 = 96.
    if (hash.rfind(small_prefix, 0) != 0 ||
        hash.size() != small_hash_length) {
      fail("argon2_password string malformed", hash);
    } else if (crypto_pwhash_str_verify(hash.c_str(), password_.data(),
                                        password_.size()) != 0) {
      fail("libsodium refuses the string", hash);
    } else {
      // The password is fixed per connection, so a repeated string means a repeated salt. fail
      // takes the Failures mutex while hashes_mutex is held; Failures never takes hashes_mutex, so
      // the two cannot deadlock.
      std::lock_guard<std::mutex> lock(hashes_mutex);
      if (!all_hashes.insert(hash).second) fail("string seen twice", hash);
    }
    if (check.row[1] != "1") {
      fail("argon2_pverify of the right password not 1", check.row[1]);
    }
    if (check.row[2] != "0") {
      fail("argon2_pverify of a wrong password not 0", check.row[2]);
    }

    // Adding id_ spreads the bad calls over the connections. Connection 3 makes them at iterations
    // 5, 13 and 21, with entries 3, 4 and 0 of bad_calls, so each connection moves through the
    // list.
    if ((iteration + id_) % bad_call_every == 0) {
      const BadCall &bad =
          bad_calls[(iteration / bad_call_every + id_) % bad_call_count];
      Answer refused = run(connection_, bad.statement);
      ++bad_calls_made;
      // All four must hold: refused, with the right number, SQLSTATE and exact text. A call that
      // succeeds is a failure of the test.
      if (refused.ok || refused.error_number != er_cant_initialize_udf ||
          refused.sqlstate != "HY000" || refused.error != bad.message) {
        fail(std::string("wrong answer to ") + bad.statement,
             describe(refused) + "; expected error 1123 (HY000): " +
                 bad.message);
      }
    }
    return true;
  }

  // After a failed statement: whether the connection can still be used.
  bool alive() {
    if (mysql_ping(connection_) == 0) return true;
    fail("connection lost", mysql_error(connection_));
    return false;
  }

  unsigned id_;
  unsigned iterations_;
  Clock::time_point deadline_;
  std::string password_;
  std::string wrong_;
  MYSQL *connection_ = nullptr;
  // Written by the worker's thread and read by main only after the join, so it needs no lock.
  unsigned completed_ = 0;
};

// A fresh connection after the load: plain queries and both functions
// still work.
bool server_still_answers() {
  std::string error;
  MYSQL *connection = connect_to_server(&error);
  if (connection == nullptr) {
    failures.add("no connection after the load", error);
    return false;
  }
  // All three statements run even if one fails, so that the report can show every answer side by
  // side.
  Answer one = run(connection, "SELECT 1");
  Answer set = run(connection,
                   "SET @x = argon2_password('still here', NULL, NULL, "
                   "1024, 1, 1)");
  Answer verify = run(connection, "SELECT argon2_pverify('still here', @x)");
  mysql_close(connection);
  bool ok = one.ok && one.row == std::vector<std::string>{"1"} && set.ok &&
            verify.ok && verify.row == std::vector<std::string>{"1"};
  if (!ok) {
    failures.add("wrong answers after the load", describe(one) + " / " +
                                                   describe(set) + " / " +
                                                   describe(verify));
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET SERVER_PID\n", argv[0]);
    return 2;
  }
  socket_path = argv[1];
  long server_pid = std::strtol(argv[2], nullptr, 10);
  unsigned clients = bench::env_count("LOAD_CONNECTIONS", 32);
  unsigned iterations = bench::env_count("LOAD_ITERATIONS", 150);
  unsigned seconds = bench::env_count("LOAD_SECONDS", 120);
  // At least one iteration must follow the warm-up, or the two memory readings would have no work
  // between them: LOAD_ITERATIONS=5 becomes 21.
  if (iterations <= warmup_iterations) iterations = warmup_iterations + 1;
  // mysql_library_init has to run before the threads start, as it is not thread-safe. sodium_init
  // returns 1 when already initialised, so only a negative result is an error.
  if (sodium_init() < 0 || mysql_library_init(0, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "library initialisation failed\n");
    return 1;
  }
  // Checks the process id before any load is made; a negative reading means there is nothing to
  // measure.
  if (bench::proc_status_kib(server_pid, "VmRSS") < 0) {
    std::fprintf(stderr, "no process %ld to measure\n", server_pid);
    return 1;
  }
  std::printf("load: %u connections x %u iterations (warm-up %u), "
              "at most %u s\n", clients, iterations, warmup_iterations,
              seconds);

  Clock::time_point start = Clock::now();
  // The limit counts from here, so it includes connecting and the warm-up.
  Clock::time_point deadline = start + std::chrono::seconds(seconds);
  Meeting meeting(static_cast<std::ptrdiff_t>(clients));
  std::vector<Client> workers;
  workers.reserve(clients);
  for (unsigned i = 0; i < clients; ++i) {
    workers.emplace_back(i, iterations, deadline);
  }
  // The workers vector is complete before the first thread takes a reference into it; growing it
  // later could move the clients while they run.
  std::vector<std::thread> threads;
  for (Client &worker : workers) {
    threads.emplace_back([&worker, &meeting] { worker(meeting); });
  }

  // From here until resume is released every client is idle, so the call count and the memory
  // reading belong to the same moment.
  meeting.warmed.wait();
  unsigned long calls_at_warm = good_calls + bad_calls_made;
  long rss_warm = bench::proc_status_kib(server_pid, "VmRSS");
  meeting.resume.count_down();
  // All iterations are over but the connections are still open, as they were at the first reading.
  meeting.finished.wait();
  unsigned long calls_at_end = good_calls + bad_calls_made;
  long rss_end = bench::proc_status_kib(server_pid, "VmRSS");
  long hwm_end = bench::proc_status_kib(server_pid, "VmHWM");
  meeting.closing.count_down();
  for (std::thread &thread : threads) thread.join();
  double elapsed =
      std::chrono::duration<double>(Clock::now() - start).count();

  unsigned long completed = 0;
  for (const Client &worker : workers) completed += worker.completed();
  unsigned long planned = static_cast<unsigned long>(clients) * iterations;
  std::printf("iterations: %lu of %lu in %.1f s; function calls: %lu good, "
              "%lu refused at init; distinct hashes: %zu\n",
              completed, planned, elapsed, good_calls.load(),
              bad_calls_made.load(), all_hashes.size());
  // Only a note: running out of time does not fail the test, and a lost connection has already
  // been recorded by its client.
  if (completed < planned) {
    std::printf("note: %lu iterations did not run (time limit or a lost "
                "connection)\n", planned - completed);
  }

  if (rss_warm < 0 || rss_end < 0) {
    failures.add("the server process is gone",
                 "no /proc/" + std::to_string(server_pid) + "/status");
  } else {
    std::printf("server VmRSS: %.1f MiB after the warm-up (%lu calls), "
                "%.1f MiB at the end (%lu calls later), growth %+ld KiB "
                "(limit %.0f MiB); VmHWM %.1f MiB\n",
                bench::mib(rss_warm), calls_at_warm, bench::mib(rss_end),
                calls_at_end - calls_at_warm, rss_end - rss_warm,
                bench::mib(rss_growth_limit_kib), bench::mib(hwm_end));
    // The difference is signed, so memory that shrank passes, and growth of exactly 32768 KiB is
    // still allowed. VmHWM is printed but not checked.
    if (rss_end - rss_warm > rss_growth_limit_kib) {
      failures.add("the server's resident memory grew",
                   std::to_string(rss_end - rss_warm) + " KiB");
    }
  }

  // Comes before the failures are printed and counted, so that a server which no longer answers
  // also decides the exit status.
  bool answers = server_still_answers();
  std::printf("server answers after the load: %s\n", answers ? "yes" : "no");

  failures.print();
  unsigned long failed = failures.total();
  mysql_library_end();
  std::printf("load test %s (%lu failures)\n", failed == 0 ? "passed" : "FAILED",
              failed);
  return failed == 0 ? 0 : 1;
}
