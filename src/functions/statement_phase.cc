// thd_current_command() is the server's C accessor of the command the
// connection is running (sql_class.cc); its codes are enum_server_command's
// of mysql_com.h.
#include "functions/statement_phase.h"

#include <mysql.h>

#include "functions/server_symbols.h"

namespace {

using CurrentThdFunction = void *(*)();
using CurrentCommandFunction = enum_server_command (*)(void *thd);

}  // namespace

bool server_is_preparing() noexcept {
  auto current_thd = server_function<CurrentThdFunction>("_current_thd");
  auto current_command =
      server_function<CurrentCommandFunction>("thd_current_command");
  if (current_thd == nullptr || current_command == nullptr) return false;
  void *thd = current_thd();
  return thd != nullptr && current_command(thd) == COM_STMT_PREPARE;
}
