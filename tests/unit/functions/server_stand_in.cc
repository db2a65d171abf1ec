// The stand-ins behind server_stand_in.h, with the C names and the
// argument types the server gives them. The THD they hand out is a byte of
// their own, checked on every call.
#include "functions/server_stand_in.h"

#include <cstdlib>

namespace {

unsigned char the_thd;
int thd_requests = 0;
uintptr_t thd_request_frame = 0;
bool killed = false;
int kill_calls = 0;
int inits = 0;
int ends = 0;
int reports = 0;
uint64_t progress = 0;
uint64_t progress_total = 0;

void check(const void *thd) {
  if (thd != &the_thd) std::abort();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *_current_thd() {
  ++thd_requests;
  thd_request_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return &the_thd;
}

__attribute__((visibility("default"))) int thd_kill_level(const void *thd) {
  check(thd);
  ++kill_calls;
  return killed ? 1 : 0;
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
  progress = done;
  progress_total = total;
}

__attribute__((visibility("default"))) void thd_progress_end(void *thd) {
  check(thd);
  ++ends;
}

}  // extern "C"

namespace server_stand_in {

void reset() {
  thd_requests = 0;
  killed = false;
  kill_calls = 0;
  inits = ends = reports = 0;
  progress = progress_total = 0;
}

int computations() { return thd_requests; }
uintptr_t last_connection_frame() { return thd_request_frame; }
void kill_statement() { killed = true; }
int kill_level_calls() { return kill_calls; }
int progress_inits() { return inits; }
int progress_ends() { return ends; }
int progress_reports() { return reports; }
uint64_t last_progress() { return progress; }
uint64_t last_progress_total() { return progress_total; }

}  // namespace server_stand_in
