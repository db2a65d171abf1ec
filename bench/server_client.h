// SPDX-License-Identifier: BSD-3-Clause
// The server benchmark's connection helpers: a connection over the Unix
// socket given on the command line, one statement run on it, and many
// clients released at once.
#pragma once

#include <mysql.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"

namespace bench {

// Set once from the command line before any connection is made.
extern const char *socket_path;

// A connection as root over socket_path, or null (the reason printed).
MYSQL *connect_to_server();

// Runs a statement; for a SELECT, `value` gets the first column of its one
// row ("NULL" for SQL NULL). False on any error, which is printed.
bool run(MYSQL *connection, const std::string &statement, std::string *value = nullptr);

// `clients` connections into *connections; false with none left open.
bool connect_clients(unsigned clients, std::vector<MYSQL *> *connections);

void close_clients(std::vector<MYSQL *> *connections);

// One thread per connection runs work(i, connection), all released at
// once when every thread is waiting and before_go() has run; the seconds
// from the release until the last thread ends.
template <typename Work, typename BeforeGo>
double run_clients(const std::vector<MYSQL *> &connections, Work work, BeforeGo before_go) {
  std::latch ready(static_cast<std::ptrdiff_t>(connections.size()));
  std::latch go(1);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < connections.size(); ++i) {
    threads.emplace_back([&, i] {
      mysql_thread_init();
      ready.count_down();
      go.wait();
      work(i, connections[i]);
      mysql_thread_end();
    });
  }
  ready.wait();
  before_go();
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (std::thread &thread : threads) thread.join();
  return elapsed_ms(start, Clock::now()) / 1000.0;
}

inline bool starts_with(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace bench
