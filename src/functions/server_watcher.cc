// The functions come from mariadbd's own dynamic symbol table (declared in
// the server's my_pthread.h, mysql/service_kill_statement.h and
// mysql/service_progress_report.h). Their types are written out here so
// that no server-internal header is needed: THD is opaque, and the kill
// level is an int-sized enum whose 0 means "not killed".
#include "functions/server_watcher.h"

#include <dlfcn.h>

namespace {

template <typename Function>
Function server_function(const char *name) noexcept {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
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
      progress_end_ == nullptr) {
    progress_init_ = nullptr;
  }
}

ServerWatcher::~ServerWatcher() {
  if (reporting_) progress_end_(thd_);
}

bool ServerWatcher::should_stop() noexcept {
  return kill_level_ != nullptr && kill_level_(thd_) != 0;
}

// One stage: the computation. The server keeps the report to the
// statement (a nested statement's own report is left alone) and limits
// how often the client is told.
void ServerWatcher::work_done(uint64_t done, uint64_t total) noexcept {
  if (progress_init_ == nullptr) return;
  if (!reporting_) {
    progress_init_(thd_, 1);
    reporting_ = true;
  }
  progress_report_(thd_, done, total);
}
