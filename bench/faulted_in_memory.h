// SPDX-License-Identifier: BSD-3-Clause
// libsodium maps each hash's memory with MAP_POPULATE and unmaps it again,
// so every call pays for its page faults. To time its fill alone, a
// benchmark program defines mmap and munmap in front of the C library's:
// while a FaultedInRegion is alive and lending, a populated mapping of
// exactly its size gets the region (mapped once, 2 MiB aligned and advised
// for huge pages like the engine's block memory, or kept in 4 KiB pages as
// every region is inside the server, and touched beforehand), and
// unmapping it keeps it for the next call. Every other call goes to the
// kernel as usual. The engine never maps with MAP_POPULATE, so it is never
// handed the region. Of several regions, the one made or set lending last
// is lent.
#pragma once

#include <cstddef>

class FaultedInRegion {
 public:
  enum class Pages { huge, small };
  explicit FaultedInRegion(size_t bytes, Pages pages = Pages::huge);
  ~FaultedInRegion();
  FaultedInRegion(const FaultedInRegion &) = delete;
  FaultedInRegion &operator=(const FaultedInRegion &) = delete;

  // False when the region could not be mapped; nothing is lent then.
  bool ready() const { return base_ != nullptr; }

  // Lending is on from the start; a program that times libsodium as
  // shipped beside it turns it off and lends for single calls.
  void set_lending(bool on);
  template <typename Call>
  bool lend_for(Call &&call) {
    set_lending(true);
    bool ok = call();
    set_lending(false);
    return ok;
  }

  // Calls that got the region so far: zero means libsodium did not take it
  // and the figures are not what they claim.
  unsigned long lent_count() const;

  // What the mmap and munmap stand-ins see of a region.
  struct Lent;

 private:
  Lent *lent_ = nullptr;
  void *mapping_ = nullptr;
  size_t mapping_bytes_ = 0;
  void *base_ = nullptr;
};
