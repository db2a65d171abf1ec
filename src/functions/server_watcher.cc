// SPDX-License-Identifier: BSD-3-Clause
// The functions come from mariadbd's own dynamic symbol table (declared in
// the server's my_pthread.h, mysql/service_kill_statement.h,
// mysql/service_progress_report.h, mysql/service_thd_wait.h and
// mysql/plugin.h). Their types are
// written out here so that no server-internal header is needed: THD is
// opaque, and the kill level is an int-sized enum whose 0 means "not
// killed".
#include "functions/server_watcher.h"

#include "functions/server_symbols.h"

namespace {

using SqlCommandFunction = int (*)(const void *thd);

// Statements that report their own progress and can call a function on
// their rows: LOAD DATA (its SET clause) and ALTER TABLE (a column's
// DEFAULT expression, computed for every row copied). The server keeps one
// report per statement, so a computation reporting there would take theirs
// over and end it. Numbers of the server's enum_sql_command, the same in
// 10.11 and 11.8.
constexpr int sql_command_alter_table = 3;
constexpr int sql_command_load = 30;

// The process list's State while a computation waits for its turn.
constexpr const char *waiting_state = "Waiting for a free CPU to compute Argon2id";
// thd_wait_begin's THD_WAIT_USER_LOCK: with pool-of-threads, the pool may
// run another connection's work on the thread meanwhile.
constexpr int wait_type_user_lock = 7;

bool statement_reports_itself(const void *thd) noexcept {
  auto sql_command = server_function<SqlCommandFunction>("thd_sql_command");
  if (sql_command == nullptr) return false;
  int command = sql_command(thd);
  return command == sql_command_alter_table || command == sql_command_load;
}

}  // namespace

ServerWatcher::ServerWatcher() noexcept {
  auto current_thd = server_function<CurrentThdFunction>("_current_thd");
  if (current_thd == nullptr) return;
  thd_ = current_thd();
  if (thd_ == nullptr) return;
  kill_level_ = server_function<KillLevelFunction>("thd_kill_level");
  progress_init_ = server_function<ProgressInitFunction>("thd_progress_init");
  progress_report_ = server_function<ProgressReportFunction>("thd_progress_report");
  progress_end_ = server_function<ProgressEndFunction>("thd_progress_end");
  if (progress_init_ == nullptr || progress_report_ == nullptr ||
      progress_end_ == nullptr || statement_reports_itself(thd_)) {
    progress_init_ = nullptr;
  }
}

ServerWatcher::~ServerWatcher() { computation_over(); }

// The process list shows a statement with a report as computing, so the
// report ends while the computation still holds its slots.
void ServerWatcher::computation_over() noexcept {
  if (!reporting_) return;
  progress_end_(thd_);
  reporting_ = false;
}

bool ServerWatcher::should_stop() noexcept {
  return kill_level_ != nullptr && kill_level_(thd_) != 0;
}

// One stage: the computation. The server keeps the report to the
// statement (a nested statement's own report is left alone) and limits
// how often the client is told; a statement's report that it began itself
// is never touched (see statement_reports_itself).
void ServerWatcher::work_done(uint64_t done, uint64_t total) noexcept {
  if (progress_init_ == nullptr) return;
  if (!reporting_) {
    progress_init_(thd_, 1);
    reporting_ = true;
  }
  progress_report_(thd_, done, total);
}

// Told from the waiting thread, which is the connection's own.
void ServerWatcher::waiting(bool waiting) noexcept {
  if (thd_ == nullptr) return;
  auto proc_info = server_function<ProcInfoFunction>("set_thd_proc_info");
  auto wait_begin = server_function<WaitBeginFunction>("thd_wait_begin");
  auto wait_end = server_function<WaitEndFunction>("thd_wait_end");
  if (waiting) {
    if (proc_info != nullptr)
      state_before_wait_ = proc_info(thd_, waiting_state, __func__, "server_watcher.cc", __LINE__);
    if (wait_begin != nullptr && wait_end != nullptr) wait_begin(thd_, wait_type_user_lock);
    return;
  }
  if (wait_begin != nullptr && wait_end != nullptr) wait_end(thd_);
  if (proc_info != nullptr)
    proc_info(thd_, state_before_wait_, __func__, "server_watcher.cc", __LINE__);
}
