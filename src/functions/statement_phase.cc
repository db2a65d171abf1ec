// SPDX-License-Identifier: BSD-3-Clause
// The phase from the command the connection is running, as the server's
// thd_current_command() gives it (functions/server_symbols.h). my_error()
// raises an error code of mysqld_error.h with the server's own text for it.
#include "functions/statement_phase.h"

#include <mysqld_error.h>

#include "functions/server_symbols.h"

namespace {

// The connection's command; COM_END where there is no server to ask.
enum_server_command current_command() noexcept {
  auto command = server_functions().current_command;
  if (command == nullptr) return COM_END;
  MYSQL_THD thd = current_connection();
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
  auto error = server_functions().error;
  if (error != nullptr) error(ER_CANT_INITIALIZE_UDF, plain_error, function, message);
}
