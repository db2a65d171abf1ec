// SPDX-License-Identifier: BSD-3-Clause
// ServerWatcher over the server's kill-level, progress, process-list and
// thread-pool functions (functions/server_symbols.h).
#include "functions/server_watcher.h"

namespace {

// The process list's State while a computation waits for its turn.
constexpr const char *waiting_state = "Waiting for a free CPU to compute Argon2id";

// Statements that report their own progress and can call a function on
// their rows: LOAD DATA (its SET clause) and ALTER TABLE (a column's
// DEFAULT expression, computed for every row copied). The server keeps one
// report per statement, so a computation reporting there would take theirs
// over and end it.
bool statement_reports_itself(const ServerFunctions &server, MYSQL_THD thd) noexcept {
  if (server.sql_command == nullptr) return false;
  int command = server.sql_command(thd);
  return command == sql_command_alter_table || command == sql_command_load;
}

bool reports_progress(const ServerFunctions &server, MYSQL_THD thd) noexcept {
  return server.progress_init != nullptr && server.progress_report != nullptr &&
         server.progress_end != nullptr && !statement_reports_itself(server, thd);
}

}  // namespace

ServerWatcher::ServerWatcher() noexcept
    : server_(server_functions()), thd_(current_connection()) {
  may_report_ = thd_ != nullptr && reports_progress(server_, thd_);
}

ServerWatcher::~ServerWatcher() { computation_over(); }

// The process list shows a statement with a report as computing, so the
// report ends while the computation still holds its slots.
void ServerWatcher::computation_over() noexcept {
  if (!reporting_) return;
  server_.progress_end(thd_);
  reporting_ = false;
}

bool ServerWatcher::should_stop() noexcept {
  return thd_ != nullptr && server_.kill_level != nullptr &&
         server_.kill_level(thd_) != THD_IS_NOT_KILLED;
}

// One stage: the computation. The server keeps the report to the
// statement (a nested statement's own report is left alone) and limits
// how often the client is told; a statement's report that it began itself
// is never touched (see statement_reports_itself).
void ServerWatcher::work_done(uint64_t done, uint64_t total) noexcept {
  if (!may_report_) return;
  if (!reporting_) {
    server_.progress_init(thd_, 1);
    reporting_ = true;
  }
  server_.progress_report(thd_, done, total);
}

// Told from the waiting thread, which is the connection's own. With
// pool-of-threads, a user-lock wait lets the pool run another
// connection's work on the thread meanwhile.
void ServerWatcher::waiting(bool waiting) noexcept {
  if (thd_ == nullptr) return;
  bool tell_pool = server_.wait_begin != nullptr && server_.wait_end != nullptr;
  if (waiting) {
    if (server_.set_proc_info != nullptr)
      state_before_wait_ = server_.set_proc_info(thd_, waiting_state, __func__,
                                                 "server_watcher.cc", __LINE__);
    if (tell_pool) server_.wait_begin(thd_, THD_WAIT_USER_LOCK);
    return;
  }
  if (tell_pool) server_.wait_end(thd_);
  if (server_.set_proc_info != nullptr)
    server_.set_proc_info(thd_, state_before_wait_, __func__, "server_watcher.cc",
                          __LINE__);
}
