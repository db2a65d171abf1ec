// Stand-ins for the server functions the module looks up with dlsym
// (_current_thd, thd_kill_level, thd_progress_init, thd_progress_report,
// thd_progress_end), exported by the function test binary, with what they
// were told.
#pragma once

#include <cstdint>

namespace server_stand_in {

// Forgets everything and stops saying "killed".
void reset();

// Argon2id computations since the reset: each one asks for the connection
// (_current_thd) once, whatever its outcome.
int computations();
// The frame of the last _current_thd call: a point of the stack below the
// frame of the row that started that computation.
uintptr_t last_connection_frame();

// thd_kill_level answers "killed" from now on.
void kill_statement();
int kill_level_calls();

int progress_inits();
int progress_ends();
int progress_reports();
uint64_t last_progress();
uint64_t last_progress_total();

}  // namespace server_stand_in
