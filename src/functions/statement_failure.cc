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

// The kill's own code; the plain query-interrupted error where the server
// gives none (a LIMIT ROWS EXAMINED abort, or a server without the
// function), since a stopped computation has no answer to give.
int kill_error_code() noexcept {
  auto killed_errno = server_functions().killed_errno;
  MYSQL_THD thd = current_connection();
  int code = thd != nullptr && killed_errno != nullptr ? killed_errno(thd) : 0;
  return code != 0 ? code : ER_QUERY_INTERRUPTED;
}

// The server's text takes the bytes as an int; a larger figure (a string
// may ask for up to 4 TiB) is written with the same English text in full.
void raise_out_of_memory(uint64_t bytes) noexcept {
  const ServerFunctions &server = server_functions();
  if (bytes <= INT_MAX) {
    server.error(ER_OUTOFMEMORY, plain_error, static_cast<int>(bytes));
    return;
  }
  if (server.printf_error == nullptr) return;
  server.printf_error(ER_OUTOFMEMORY,
                      "Out of memory; restart server and try again (needed %llu bytes)",
                      plain_error, static_cast<unsigned long long>(bytes));
}

// The same error for a computation the module refuses before it maps
// anything: `format` says what limits it (`limit` bytes) and how to raise
// it.
void raise_memory_refusal(const char *format, uint64_t bytes, uint64_t limit) noexcept {
  auto printf_error = server_functions().printf_error;
  if (printf_error == nullptr) return;
  printf_error(ER_OUTOFMEMORY, format, plain_error,
               static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(limit));
}

constexpr const char *over_budget_format =
    "Out of memory (needed %llu bytes): more than the argon2id_udf memory budget "
    "of %llu bytes; raise ARGON2ID_UDF_MEMORY_BUDGET in the server's environment";
constexpr const char *over_cgroup_limit_format =
    "Out of memory (needed %llu bytes): the server's memory cgroup is too near "
    "its limit of %llu bytes; lower ARGON2ID_UDF_MEMORY_BUDGET or raise the limit";

}  // namespace

// Raised with no flags, as the server raises its own kill errors (a
// routine's handler may catch them, as it catches an interrupted SLEEP)
// and a refused init.
void fail_statement(int engine_status, const Argon2_Context *context) noexcept {
  auto error = server_functions().error;
  if (error == nullptr) return;
  if (engine_status == engine_stopped)
    error(static_cast<unsigned>(kill_error_code()), plain_error);
  else if (engine_status == ARGON2_MEMORY_ALLOCATION_ERROR)
    raise_out_of_memory(engine_memory_bytes(context));
  else if (engine_status == engine_over_budget)
    raise_memory_refusal(over_budget_format, engine_memory_bytes(context), admission_budget());
  else if (engine_status == engine_over_cgroup_limit)
    raise_memory_refusal(over_cgroup_limit_format, engine_memory_bytes(context),
                         machine_limits().memory.limit);
}

void raise_init_refusal(const char *function, const char *message) noexcept {
  auto error = server_functions().error;
  if (error != nullptr) error(ER_CANT_INITIALIZE_UDF, plain_error, function, message);
}
