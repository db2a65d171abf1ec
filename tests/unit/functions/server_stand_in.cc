// SPDX-License-Identifier: BSD-3-Clause
// The stand-ins behind server_stand_in.h, with the C names and the
// argument types the server gives them. The THD they hand out is a byte of
// their own, checked on every call.
#include "functions/server_stand_in.h"

#include "engine/test_hooks.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only the address matters: _current_thd() hands it out and check() compares against it, while the
// byte itself is never read.
unsigned char the_thd;
// Reported as computations(). It counts each request for the connection, including those made by
// init, so a test that wants the rows alone resets after init.
int thd_requests = 0;
// Stays 0 until the first request and is not cleared by reset(), so it is meaningful only when a
// request has been made since then.
uintptr_t thd_request_frame = 0;
bool killed = false;
int killed_code = 0;
int kill_calls = 0;
int sql_command = 0;
// COM_QUERY: a statement sent as text.
constexpr int query_command = 3;
int command = query_command;
int errors = 0;
unsigned error_code = 0;
unsigned long error_flags = 0;
unsigned long long error_argument = 0;
std::string error_function;
std::string error_message;
int inits = 0;
int ends = 0;
int reports = 0;
// Progress ends that came while the engine's admission state still showed slots in use.
int ends_holding_slots = 0;
uint64_t progress = 0;
uint64_t progress_total = 0;
// Holds the caller's pointer, not a copy, so the text must outlive its time as the current state.
const char *state = nullptr;
int waits_begun = 0;
int waits_ended = 0;
int wait_type = 0;

// Aborts the whole test program instead of failing one expectation, so a wrong or null THD cannot
// go unnoticed.
void check(const void *thd) {
  if (thd != &the_thd) std::abort();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *_current_thd() {
  ++thd_requests;
  // This function's own frame. Where the stack grows downwards, the frames of its callers lie
  // above this address, which gives row_stack_test.cc the lower end of its search.
  thd_request_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return &the_thd;
}

__attribute__((visibility("default"))) int thd_kill_level(const void *thd) {
  check(thd);
  // Counted so that a test can tell how often the kill state was polled, whether or not a kill was
  // set.
  ++kill_calls;
  return killed ? 1 : 0;
}

// THD::killed_errno(), a member function: the THD is its argument.
__attribute__((visibility("default"))) int _ZN3THD12killed_errnoEv(void *thd) {
  check(thd);
  return killed_code;
}

__attribute__((visibility("default"))) int thd_sql_command(const void *thd) {
  check(thd);
  return sql_command;
}

__attribute__((visibility("default"))) int thd_current_command(const void *thd) {
  check(thd);
  return command;
}

// The server's out-of-memory text takes one int, a refused init's two
// strings (the function and the message); the kill errors none.
__attribute__((visibility("default"))) void my_error(unsigned code,
                                                     unsigned long flags, ...) {
  ++errors;
  error_code = code;
  error_flags = flags;
  // Cleared first, so an error that carries no arguments does not show those of the one before.
  error_argument = 0;
  error_function.clear();
  error_message.clear();
  va_list arguments;
  va_start(arguments, flags);
  // The code decides which variable arguments are read, because reading one that was not passed,
  // or as another type, is undefined. A new code with arguments needs its own branch here.
  if (code == 1037)
    error_argument = static_cast<unsigned long long>(va_arg(arguments, int));
  if (code == 1123) {
    // Both strings are copied into std::string, so the caller's buffers may go away once
    // my_error() returns.
    error_function = va_arg(arguments, const char *);
    error_message = va_arg(arguments, const char *);
  }
  va_end(arguments);
}

__attribute__((visibility("default"))) void my_printf_error(unsigned code,
                                                            const char *format,
                                                            unsigned long flags, ...) {
  // The argument is read below as an unsigned long long, so a format without %llu would mean the
  // caller passed something else. The text itself is not formatted or kept.
  if (std::strstr(format, "%llu") == nullptr) std::abort();
  ++errors;
  error_code = code;
  error_flags = flags;
  va_list arguments;
  va_start(arguments, flags);
  error_argument = va_arg(arguments, unsigned long long);
  va_end(arguments);
}

__attribute__((visibility("default"))) void thd_progress_init(void *thd,
                                                              unsigned int max_stage) {
  check(thd);
  if (max_stage != 1) std::abort();
  ++inits;
}

__attribute__((visibility("default"))) void thd_progress_report(
    void *thd, unsigned long long done, unsigned long long total) {
  check(thd);
  ++reports;
  // Only the latest report is kept; the number of reports is counted separately.
  progress = done;
  progress_total = total;
}

__attribute__((visibility("default"))) void thd_progress_end(void *thd) {
  check(thd);
  ++ends;
  // Read at the moment of the call, so what counts is whether slots are still held when progress
  // ends, not whether they are released later.
  if (test_hooks::admission_state().used > 0) ++ends_holding_slots;
}

__attribute__((visibility("default"))) const char *set_thd_proc_info(
    void *thd, const char *info, const char *, const char *, unsigned) {
  check(thd);
  // The previous text is returned so that the caller can put it back when its own phase is over.
  const char *before = state;
  state = info;
  return before;
}

__attribute__((visibility("default"))) void thd_wait_begin(void *thd, int type) {
  check(thd);
  // Waits may not nest: a begin needs equal counts, and an end needs exactly one open wait. After
  // one begin (1 and 0) a second begin aborts, while an end brings the counts to 1 and 1.
  if (waits_begun != waits_ended) std::abort();
  ++waits_begun;
  wait_type = type;
}

__attribute__((visibility("default"))) void thd_wait_end(void *thd) {
  check(thd);
  if (waits_begun != waits_ended + 1) std::abort();
  ++waits_ended;
}

}  // extern "C"

namespace server_stand_in {

// Call it between waits: with one open, both counts become 0 and its end then aborts, since 0 is
// not 0 + 1.
void reset() {
  thd_requests = 0;
  killed = false;
  killed_code = 0;
  kill_calls = 0;
  sql_command = 0;
  // Back to a statement sent as text, so a test of a prepared statement must set its command again
  // after each reset.
  command = query_command;
  errors = 0;
  error_code = 0;
  error_flags = 0;
  error_argument = 0;
  error_function.clear();
  error_message.clear();
  inits = ends = reports = ends_holding_slots = 0;
  progress = progress_total = 0;
  state = nullptr;
  waits_begun = waits_ended = wait_type = 0;
}

int computations() { return thd_requests; }
uintptr_t last_connection_frame() { return thd_request_frame; }
// Sets the flag and the code together, and both hold until reset(): thd_kill_level() then answers
// 1 and killed_errno() this code.
void kill_statement(int code) {
  killed = true;
  killed_code = code;
}
int kill_level_calls() { return kill_calls; }
void set_sql_command(int code) { sql_command = code; }
void set_current_command(int code) { command = code; }
int errors_raised() { return errors; }
unsigned last_error_code() { return error_code; }
unsigned long last_error_flags() { return error_flags; }
unsigned long long last_error_argument() { return error_argument; }
std::string last_error_function() { return error_function; }
std::string last_error_message() { return error_message; }
int progress_inits() { return inits; }
int progress_ends() { return ends; }
int progress_ends_holding_slots() { return ends_holding_slots; }
int progress_reports() { return reports; }
uint64_t last_progress() { return progress; }
uint64_t last_progress_total() { return progress_total; }
// Writes the state directly, without set_thd_proc_info(), so a test can place a text beforehand
// and later see whether it was restored.
void set_state(const char *text) { state = text; }
const char *current_state() { return state; }
int waits_begun_count() { return waits_begun; }
int waits_ended_count() { return waits_ended; }
int last_wait_type() { return wait_type; }

}  // namespace server_stand_in
