// SPDX-License-Identifier: BSD-3-Clause
// The engine's result codes of its own, beside libargon2's, which end at
// -35.
#pragma once

// The watcher said stop during the computation.
constexpr int engine_stopped = -100;
// The computation needs more block memory than the whole memory budget.
constexpr int engine_over_budget = -101;
// A fresh region would take the server's memory cgroup past its limit.
constexpr int engine_over_cgroup_limit = -102;
