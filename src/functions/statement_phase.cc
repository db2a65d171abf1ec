// SPDX-License-Identifier: BSD-3-Clause
// The phase from the command the connection is running, as the server's
// thd_current_command() gives it (functions/server_symbols.h).
#include "functions/statement_phase.h"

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
