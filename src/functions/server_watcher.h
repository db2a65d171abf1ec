// SPDX-License-Identifier: BSD-3-Clause
// The engine's watcher inside mariadbd: the statement's kill level (KILL
// QUERY, KILL CONNECTION, max_statement_time and shutdown all show there),
// its progress in SHOW PROCESSLIST, information_schema.PROCESSLIST and the
// mariadb client, and its State there while it waits for its turn.
#pragma once

#include "engine/watcher.h"
#include "functions/server_symbols.h"

class ServerWatcher final : public ComputationWatcher {
 public:
  // Watches the calling thread's connection (outside a server, or where a
  // server function is missing, that part does nothing). Make it on the
  // connection's own thread, and use it there only: the kill level may run
  // the connection's pending requests.
  ServerWatcher() noexcept;
  // Ends the progress report, if one was begun and is still going.
  ~ServerWatcher();
  ServerWatcher(const ServerWatcher &) = delete;
  ServerWatcher &operator=(const ServerWatcher &) = delete;

  bool should_stop() noexcept override;
  void work_done(uint64_t done, uint64_t total) noexcept override;
  void waiting(bool waiting) noexcept override;
  void computation_over() noexcept override;

 private:
  const ServerFunctions &server_;
  MYSQL_THD thd_ = nullptr;
  // Whether this computation may report progress (reports_progress()).
  bool may_report_ = false;
  bool reporting_ = false;
  const char *state_before_wait_ = nullptr;
};
