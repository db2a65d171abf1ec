// SPDX-License-Identifier: BSD-3-Clause
// The one place the module reaches into mariadbd: the server functions it
// calls, found in the server's dynamic symbol table, and the server's
// values it passes them. The module links against no server library, so
// outside a server (or in a server that lacks one) a function is null.
// The types come from the public headers that declare them; the few that
// no installed header declares are written here, each saying so.
#pragma once

#include <mysql.h>
#include <mysql/plugin.h>

// enum_server_command is mysql_com.h's; no installed header declares
// thd_current_command() (the server's sql_class.cc defines it).
extern "C" enum_server_command thd_current_command(MYSQL_THD thd);
// Declared in my_pthread.h, which needs my_global.h first: the server's
// build configuration and macros, kept out of the module (its own headers
// do not pass the module's warnings).
extern "C" MYSQL_THD _current_thd();

struct ServerFunctions {
  decltype(&_current_thd) current_thd;
  decltype(&thd_current_command) current_command;
  decltype(&thd_sql_command) sql_command;
  decltype(&thd_kill_level) kill_level;
  // THD::killed_errno(), a member function of the server's THD
  // (sql_class.h, not installed): the THD is its only argument.
  int (*killed_errno)(MYSQL_THD thd);
  decltype(&thd_progress_init) progress_init;
  decltype(&thd_progress_report) progress_report;
  decltype(&thd_progress_end) progress_end;
  decltype(&set_thd_proc_info) set_proc_info;
  decltype(&thd_wait_begin) wait_begin;
  decltype(&thd_wait_end) wait_end;
  decltype(&my_error) error;
  decltype(&my_printf_error) printf_error;
};

// The server's functions, looked up on the first call and kept for the
// life of the process; safe to call from any thread.
const ServerFunctions &server_functions() noexcept;

// The connection the calling thread serves; null outside a server.
MYSQL_THD current_connection() noexcept;

// my_error's and my_printf_error's flags for a plain statement error, as
// the server raises its own (service_my_print_error.h names only flags
// that add something: the error log, a note, a warning).
inline constexpr unsigned long plain_error = 0;

// Values of the server's enum_sql_command (sql_cmd.h, not installed),
// the same in 10.11 and 11.8.
inline constexpr int sql_command_alter_table = 3;
inline constexpr int sql_command_load = 30;
