// SPDX-License-Identifier: BSD-3-Clause
// The server's error codes come from its mysqld_error.h. THD::killed_errno()
// is the server's choice of code for the connection's kill state, the one
// its own statements report; my_error() raises it as if the server had.
#include "functions/statement_failure.h"

#include <argon2.h>
#include <mysqld_error.h>

#include <climits>
#include <cstdint>

#include "engine/admission.h"
#include "engine/engine.h"
#include "engine/machine_limits.h"
#include "functions/server_symbols.h"

namespace {

using CurrentThdFunction = void *(*)();
// A member function: the THD is its first argument.
using KilledErrnoFunction = int (*)(void *thd);
using ErrorFunction = void (*)(unsigned code, unsigned long flags, ...);
using PrintfErrorFunction = void (*)(unsigned code, const char *format,
                                     unsigned long flags, ...);

// my_error's flags: none, as the server raises its own kill errors (a
// routine's handler may catch them, as it catches an interrupted SLEEP).
constexpr unsigned long plain_error = 0;

// The kill's own code; the plain query-interrupted error where the server
// gives none (a LIMIT ROWS EXAMINED abort, or a server without the
// function), since a stopped computation has no answer to give.
int kill_error_code() noexcept {
  auto current_thd = server_function<CurrentThdFunction>("_current_thd");
  auto killed_errno = server_function<KilledErrnoFunction>("_ZN3THD12killed_errnoEv");
  void *thd = current_thd != nullptr ? current_thd() : nullptr;
  int code = thd != nullptr && killed_errno != nullptr ? killed_errno(thd) : 0;
  return code != 0 ? code : ER_QUERY_INTERRUPTED;
}

// The server's text takes the bytes as an int; a larger figure (a string
// may ask for up to 4 TiB) is written with the same English text in full.
void raise_out_of_memory(ErrorFunction error, uint64_t bytes) noexcept {
  if (bytes <= INT_MAX) {
    error(ER_OUTOFMEMORY, 0, static_cast<int>(bytes));
    return;
  }
  auto printf_error = server_function<PrintfErrorFunction>("my_printf_error");
  if (printf_error == nullptr) return;
  printf_error(ER_OUTOFMEMORY,
               "Out of memory; restart server and try again (needed %llu bytes)",
               0, static_cast<unsigned long long>(bytes));
}

// The same error for a computation the module refuses before it maps
// anything: `format` says what limits it (`limit` bytes) and how to raise
// it.
void raise_memory_refusal(const char *format, uint64_t bytes, uint64_t limit) noexcept {
  auto printf_error = server_function<PrintfErrorFunction>("my_printf_error");
  if (printf_error == nullptr) return;
  printf_error(ER_OUTOFMEMORY, format, 0, static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(limit));
}

constexpr const char *over_budget_format =
    "Out of memory (needed %llu bytes): more than the argon2id_udf memory budget "
    "of %llu bytes; raise ARGON2ID_UDF_MEMORY_BUDGET in the server's environment";
constexpr const char *over_cgroup_limit_format =
    "Out of memory (needed %llu bytes): the server's memory cgroup is too near "
    "its limit of %llu bytes; lower ARGON2ID_UDF_MEMORY_BUDGET or raise the limit";

}  // namespace

void fail_statement(int engine_status, const Argon2_Context *context) noexcept {
  auto error = server_function<ErrorFunction>("my_error");
  if (error == nullptr) return;
  if (engine_status == engine_stopped)
    error(static_cast<unsigned>(kill_error_code()), plain_error);
  else if (engine_status == ARGON2_MEMORY_ALLOCATION_ERROR)
    raise_out_of_memory(error, engine_memory_bytes(context));
  else if (engine_status == engine_over_budget)
    raise_memory_refusal(over_budget_format, engine_memory_bytes(context), admission_budget());
  else if (engine_status == engine_over_cgroup_limit)
    raise_memory_refusal(over_cgroup_limit_format, engine_memory_bytes(context),
                         machine_limits().memory.limit);
}
