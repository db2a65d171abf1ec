// How: this program's own mmap and munmap stand in front of the C
// library's (libsodium calls them through its PLT, so a definition the
// executable exports wins). A prefaulting map of exactly the buffer's size gets the
// buffer, and its munmap is a no-op; every other call goes straight to the
// kernel. libsodium zeroes its blocks before its munmap, so each call finds
// the buffer as a fresh map would be, only already in memory. The module's
// engine never maps with MAP_POPULATE, so it is never handed the buffer.
#include "sodium_prefault.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<void *> buffer{nullptr};
std::atomic<size_t> buffer_bytes{0};
std::atomic<bool> lending{false};
std::atomic<bool> lent{false};
std::atomic<size_t> lendings{0};

// syscall() sets errno and returns -1 (MAP_FAILED) on failure, as the C
// library's own functions do.
void *kernel_mmap(void *address, size_t length, int protection, int flags,
                  int fd, off_t offset) {
  return reinterpret_cast<void *>(
      syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

int kernel_munmap(void *address, size_t length) {
  return static_cast<int>(syscall(SYS_munmap, address, length));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void *mmap(void *address, size_t length, int protection, int flags,
                      int fd, off_t offset) {
  void *kept = buffer.load();
  if (kept != nullptr && lending.load() && address == nullptr && (flags & MAP_POPULATE) != 0 &&
      length == buffer_bytes.load() && !lent.exchange(true)) {
    ++lendings;
    return kept;
  }
  return kernel_mmap(address, length, protection, flags, fd, offset);
}

extern "C" __attribute__((visibility("default"))) int munmap(void *address, size_t length) {
  if (address != nullptr && address == buffer.load() && lent.load()) {
    lent = false;
    return 0;
  }
  return kernel_munmap(address, length);
}

namespace bench {

PrefaultedSodium::PrefaultedSodium(size_t bytes) {
  void *region = kernel_mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return;
  std::memset(region, 0, bytes);
  buffer_bytes = bytes;
  lendings = 0;
  buffer = region;
}

PrefaultedSodium::~PrefaultedSodium() {
  void *region = buffer.exchange(nullptr);
  if (region != nullptr) kernel_munmap(region, buffer_bytes);
}

void PrefaultedSodium::lend(bool on) { lending = on; }

bool PrefaultedSodium::ready() const { return buffer.load() != nullptr; }
size_t PrefaultedSodium::handed_out() const { return lendings.load(); }

}  // namespace bench
