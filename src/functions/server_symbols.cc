// SPDX-License-Identifier: BSD-3-Clause
// Looks the server's functions up once, on first use. pthread_once rather
// than a guarded static: the module needs no C++ runtime.
#include "functions/server_symbols.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

// Written only by find_functions(), under functions_once; afterwards it is only read, so readers
// need no lock.
ServerFunctions functions;
pthread_once_t functions_once = PTHREAD_ONCE_INIT;

// `Function` is deduced from the field, so the cast follows the field's declared signature;
// nothing checks it against the symbol found. A missing name stores null.
template <typename Function>
void find(Function *function, const char *name) noexcept {
  *function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

void find_functions() noexcept {
  find(&functions.current_thd, "_current_thd");
  find(&functions.current_command, "thd_current_command");
  find(&functions.sql_command, "thd_sql_command");
  find(&functions.kill_level, "thd_kill_level");
  // The mangled name of THD::killed_errno(): dlsym matches symbol names exactly, and a C++ member
  // function has no plain one.
  find(&functions.killed_errno, "_ZN3THD12killed_errnoEv");
  find(&functions.progress_init, "thd_progress_init");
  find(&functions.progress_report, "thd_progress_report");
  find(&functions.progress_end, "thd_progress_end");
  find(&functions.set_proc_info, "set_thd_proc_info");
  find(&functions.wait_begin, "thd_wait_begin");
  find(&functions.wait_end, "thd_wait_end");
  find(&functions.error, "my_error");
  find(&functions.printf_error, "my_printf_error");
}

}  // namespace

// Threads racing on the first call block in pthread_once until the lookup ends, so none sees a
// half-filled table.
const ServerFunctions &server_functions() noexcept {
  pthread_once(&functions_once, find_functions);
  return functions;
}

MYSQL_THD current_connection() noexcept {
  auto current_thd = server_functions().current_thd;
  return current_thd != nullptr ? current_thd() : nullptr;
}
