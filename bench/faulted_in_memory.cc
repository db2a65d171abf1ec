// SPDX-License-Identifier: BSD-3-Clause
// See faulted_in_memory.h. The stand-ins must be exported from the
// executable (the build hides symbols by default) for libsodium's calls to
// bind to them, and they reach the kernel through syscall() so that they
// never call themselves.
#include "faulted_in_memory.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

struct FaultedInRegion::Lent {
  void *base;
  size_t bytes;
  std::atomic<bool> in_use;
  std::atomic<bool> lending;
  std::atomic<unsigned long> count;
};

namespace {

using Lent = FaultedInRegion::Lent;

// The region on loan, if any: set and cleared by FaultedInRegion only.
std::atomic<Lent *> lent_region{nullptr};

void *kernel_mmap(void *address, size_t length, int protection, int flags,
                  int fd, off_t offset) {
  // A failed syscall returns -1, which this cast turns into MAP_FAILED.
  return reinterpret_cast<void *>(
      syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

int kernel_munmap(void *address, size_t length) {
  return static_cast<int>(syscall(SYS_munmap, address, length));
}

constexpr size_t huge_page = size_t{2} << 20;

}  // namespace

extern "C" __attribute__((visibility("default"))) void *mmap(
    void *address, size_t length, int protection, int flags, int fd,
    off_t offset) noexcept {
  Lent *lent = lent_region.load();
  // The exchange stands last so that only a call matching in every other respect marks the region
  // taken; a second match meanwhile goes to the kernel.
  if (lent != nullptr && lent->lending.load() && address == nullptr &&
      length == lent->bytes && (flags & MAP_POPULATE) != 0 &&
      !lent->in_use.exchange(true)) {
    lent->count.fetch_add(1);
    return lent->base;
  }
  return kernel_mmap(address, length, protection, flags, fd, offset);
}

extern "C" __attribute__((visibility("default"))) int munmap(void *address,
                                                             size_t length) noexcept {
  Lent *lent = lent_region.load();
  // Lending is not checked here, so a region handed out before lending was turned off still comes
  // back.
  if (lent != nullptr && address == lent->base) {
    lent->in_use.store(false);
    return 0;
  }
  return kernel_munmap(address, length);
}

FaultedInRegion::FaultedInRegion(size_t bytes, Pages pages) {
  mapping_bytes_ = bytes + huge_page;
  void *mapping = kernel_mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  auto start = reinterpret_cast<uintptr_t>(mapping);
  // Rounds up to 2 MiB: 0x201000 becomes 0x400000. The shift stays below the extra huge_page
  // mapped, so the region fits.
  base_ = reinterpret_cast<void *>((start + huge_page - 1) & ~(huge_page - 1));
  // The advice precedes the memset because the first write to a page settles its size.
  madvise(base_, bytes, pages == Pages::huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  std::memset(base_, 0x5a, bytes);
  lent_ = new Lent{base_, bytes, {false}, {true}, {0}};
  lent_region.store(lent_);
}

FaultedInRegion::~FaultedInRegion() {
  Lent *ours = lent_;
  // Withdraws the record only if it is still the published one; a later region stays on loan.
  lent_region.compare_exchange_strong(ours, nullptr);
  delete lent_;
  if (mapping_ != nullptr) kernel_munmap(mapping_, mapping_bytes_);
}

void FaultedInRegion::set_lending(bool on) {
  if (lent_ == nullptr) return;
  lent_->lending.store(on);
  if (on) lent_region.store(lent_);
}

unsigned long FaultedInRegion::lent_count() const {
  return lent_ == nullptr ? 0 : lent_->count.load();
}
