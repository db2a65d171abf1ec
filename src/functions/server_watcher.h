// SPDX-License-Identifier: BSD-3-Clause
// The engine's watcher inside mariadbd: the statement's kill level (KILL
// QUERY, KILL CONNECTION, max_statement_time and shutdown all show there),
// its progress in SHOW PROCESSLIST, information_schema.PROCESSLIST and the
// mariadb client, and its State there while it waits for its turn.
#pragma once

#include "engine/watcher.h"

class ServerWatcher final : public ComputationWatcher {
 public:
  // Looks up the server's functions in the process (outside a server, or
  // where one is missing, that part does nothing). Make it on the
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
  using CurrentThdFunction = void *(*)();
  using KillLevelFunction = int (*)(const void *thd);
  using ProgressInitFunction = void (*)(void *thd, unsigned int max_stage);
  using ProgressReportFunction = void (*)(void *thd, unsigned long long progress,
                                          unsigned long long max_progress);
  using ProgressEndFunction = void (*)(void *thd);
  using ProcInfoFunction = const char *(*)(void *thd, const char *info,
                                           const char *function,
                                           const char *file, unsigned line);
  using WaitBeginFunction = void (*)(void *thd, int wait_type);
  using WaitEndFunction = void (*)(void *thd);

  void *thd_ = nullptr;
  KillLevelFunction kill_level_ = nullptr;
  ProgressInitFunction progress_init_ = nullptr;
  ProgressReportFunction progress_report_ = nullptr;
  ProgressEndFunction progress_end_ = nullptr;
  bool reporting_ = false;
  const char *state_before_wait_ = nullptr;
};
