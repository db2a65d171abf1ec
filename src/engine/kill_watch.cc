// The two functions come from mariadbd's own dynamic symbol table (declared
// in the server's my_pthread.h and mysql/service_kill_statement.h). Their
// types are written out here so that no server header is needed: THD is
// opaque, and the kill level is an int-sized enum whose 0 means "not
// killed".
#include "engine/kill_watch.h"

#include <dlfcn.h>

KillWatch::KillWatch() noexcept {
  using CurrentThdFunction = void *(*)();
  void *current_thd = dlsym(RTLD_DEFAULT, "_current_thd");
  void *kill_level = dlsym(RTLD_DEFAULT, "thd_kill_level");
  if (current_thd == nullptr || kill_level == nullptr) return;
  thd_ = reinterpret_cast<CurrentThdFunction>(current_thd)();
  if (thd_ != nullptr)
    kill_level_ = reinterpret_cast<KillLevelFunction>(kill_level);
}

bool KillWatch::killed_after(uint32_t blocks) noexcept {
  if (killed_ || kill_level_ == nullptr) return killed_;
  blocks_since_check_ += blocks;
  if (blocks_since_check_ < blocks_between_checks) return false;
  return killed_now();
}

bool KillWatch::killed_now() noexcept {
  if (killed_ || kill_level_ == nullptr) return killed_;
  blocks_since_check_ = 0;
  killed_ = kill_level_(thd_) != 0;
  return killed_;
}
