// Whether the server has killed the statement that runs the computation:
// KILL QUERY, KILL CONNECTION, max_statement_time and shutdown all show up
// in the calling connection's kill level.
#pragma once

#include <cstdint>

class KillWatch {
 public:
  // Looks up the server's _current_thd() and thd_kill_level() in the
  // process. Where either is missing (outside a server) nothing is checked.
  // Must be made on the connection's own thread.
  KillWatch() noexcept;

  // Work is counted in filled blocks (one G and its memory traffic). A
  // lane's two first blocks (two H' of 1 KiB, 64 BLAKE2b compressions)
  // cost about as much as 64 filled blocks; adding one lane's last block
  // into the final sum costs about one.
  static constexpr uint32_t first_blocks_work = 64;
  static constexpr uint32_t final_sum_work = 1;

  // Counts `blocks` more blocks of work; about every 2048 blocks (a few
  // milliseconds at most) asks the server. True once the statement is
  // killed. Call from the thread that made the watch only: thd_kill_level
  // may run the connection's pending requests.
  bool killed_after(uint32_t blocks) noexcept;

  // Asks the server now (same thread rule).
  bool killed_now() noexcept;

 private:
  using KillLevelFunction = int (*)(const void *thd);
  static constexpr uint32_t blocks_between_checks = 2048;

  void *thd_ = nullptr;
  KillLevelFunction kill_level_ = nullptr;
  uint32_t blocks_since_check_ = 0;
  bool killed_ = false;
};
