// SPDX-License-Identifier: BSD-3-Clause
// thd_current_command() is the server's C accessor of the command the
// connection is running (sql_class.cc); its codes are enum_server_command's
// of mysql_com.h. my_error() raises an error code of mysqld_error.h with
// the server's own text for it.
#include "functions/statement_phase.h"

#include <mysql.h>
#include <mysqld_error.h>

#include "functions/server_symbols.h"

namespace {

using CurrentThdFunction = void *(*)();
using CurrentCommandFunction = enum_server_command (*)(void *thd);
using ErrorFunction = void (*)(unsigned code, unsigned long flags, ...);

// my_error's flags: none, as the server raises a refused init.
constexpr unsigned long plain_error = 0;

// The connection's command; COM_END where there is no server to ask.
enum_server_command current_command() noexcept {
  auto current_thd = server_function<CurrentThdFunction>("_current_thd");
  auto command = server_function<CurrentCommandFunction>("thd_current_command");
  if (current_thd == nullptr || command == nullptr) return COM_END;
  void *thd = current_thd();
  return thd != nullptr ? command(thd) : COM_END;
}

}  // namespace

bool server_is_preparing() noexcept {
  return current_command() == COM_STMT_PREPARE;
}

bool server_is_executing_prepared() noexcept {
  return current_command() == COM_STMT_EXECUTE;
}

void raise_init_refusal(const char *function, const char *message) noexcept {
  auto error = server_function<ErrorFunction>("my_error");
  if (error != nullptr) error(ER_CANT_INITIALIZE_UDF, plain_error, function, message);
}
