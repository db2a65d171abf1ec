// SPDX-License-Identifier: BSD-3-Clause
// Stand-ins for the server functions the module looks up with dlsym
// (_current_thd, thd_kill_level, THD::killed_errno, thd_sql_command,
// thd_current_command, thd_progress_init, thd_progress_report,
// thd_progress_end, set_thd_proc_info, thd_wait_begin, thd_wait_end,
// my_error, my_printf_error), exported by the function test binary, with
// what they were told.
#pragma once

#include <cstdint>
#include <string>

namespace server_stand_in {

// Forgets everything and stops saying "killed".
void reset();

// Argon2id computations since the reset: each one asks for the connection
// (_current_thd) once, whatever its outcome.
int computations();
// The frame of the last _current_thd call: a point of the stack below the
// frame of the row that started that computation.
uintptr_t last_connection_frame();

// thd_kill_level answers "killed" from now on, and THD::killed_errno
// answers `code` (0: the server names no error for the kill).
void kill_statement(int code = 1317);
int kill_level_calls();

// What thd_sql_command answers (0, SELECT, after a reset).
void set_sql_command(int code);
// What thd_current_command answers (3, COM_QUERY, after a reset).
void set_current_command(int code);

// The errors raised since the reset (my_error and my_printf_error), the
// last one's code, flags and first argument (the int of my_error's
// out-of-memory text, the unsigned long long of my_printf_error's).
int errors_raised();
unsigned last_error_code();
unsigned long last_error_flags();
unsigned long long last_error_argument();
// The function and the message of the last refused init raised (1123).
std::string last_error_function();
std::string last_error_message();

int progress_inits();
int progress_ends();
// Reports ended while a computation of the process held admission slots
// (the tests run one computation at a time: its own).
int progress_ends_holding_slots();
int progress_reports();
uint64_t last_progress();
uint64_t last_progress_total();

// The connection's State in the process list (set_thd_proc_info), null
// after a reset.
void set_state(const char *text);
const char *current_state();
// Waits told to the thread pool (thd_wait_begin, thd_wait_end; a begin
// inside a wait, or an end outside one, aborts), and the last one's type.
int waits_begun_count();
int waits_ended_count();
int last_wait_type();

}  // namespace server_stand_in
