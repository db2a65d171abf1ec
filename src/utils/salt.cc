// SPDX-License-Identifier: BSD-3-Clause
// Random salts from getrandom(2), the kernel's CSPRNG.
#include "utils/salt.h"

#include <cerrno>
#include <sys/random.h>

#include "utils/password_arguments.h"

int generate_salt(uint8_t *buffer, size_t length) noexcept {
  if (length < password_rule(salt_argument).low) return -1;
  size_t filled = 0;
  while (filled < length) {
    ssize_t got = getrandom(buffer + filled, length - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // A zero-length read cannot make progress; treat it as a failure rather
    // than loop forever.
    if (got <= 0) return -1;
    filled += static_cast<size_t>(got);
  }
  return 0;
}
