// SPDX-License-Identifier: BSD-3-Clause
// The engine's one result code of its own, beside libargon2's.
#pragma once

// Returned when the watcher said stop during the computation. Outside
// libargon2's codes, which end at -35.
constexpr int engine_stopped = -100;
