// SPDX-License-Identifier: BSD-3-Clause
// The server benchmark's rows of lanes: one default-size hash (m = 64 MiB,
// t = 3) at p = 1, 2, 4 and 8 through the server, its time and the CPU time
// the server process spends on it, and the hashes a second that 8 clients
// make at that p; with a second module file in the server's plugin
// directory, both modules loaded in turn in each round, side by side.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct LanesModule {
  std::string label;
  std::string soname;  // a file in the server's plugin directory
};

// Runs `rounds` rounds; in each, every module in turn (the order
// alternating from round to round) has its functions created, then times
// `calls` single hashes at each p on one connection and one row of 8
// clients at each p. With more than one module the functions are dropped
// and created again for each (the first module's are left at the end).
// Prints the table and the ratios; 0 on success.
int lanes_rows(long server_pid, const std::vector<LanesModule> &modules, unsigned rounds,
               unsigned calls);

}  // namespace bench
