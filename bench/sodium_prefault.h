// libsodium with its memory already faulted in: the fill alone, without
// the 16,384 page faults its prefaulting map (MAP_POPULATE) takes in every
// call. Inside PrefaultedSodium::run, libsodium's block memory is one
// buffer of this process, touched once in advance and handed to each call;
// outside it, libsodium maps its memory as shipped. One thread at a time.
#pragma once

#include <cstddef>

namespace bench {

class PrefaultedSodium {
 public:
  // A buffer of `bytes` (libsodium's m KiB times 1024), every page touched.
  explicit PrefaultedSodium(size_t bytes);
  ~PrefaultedSodium();
  PrefaultedSodium(const PrefaultedSodium &) = delete;
  PrefaultedSodium &operator=(const PrefaultedSodium &) = delete;

  bool ready() const;
  // Runs `call` with the buffer lent to libsodium; its result.
  template <typename Call>
  bool run(Call &&call) {
    lend(true);
    bool ok = call();
    lend(false);
    return ok;
  }
  // Calls given the buffer so far: each timed call must have had it.
  size_t handed_out() const;

 private:
  static void lend(bool on);
};

}  // namespace bench
