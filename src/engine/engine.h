// SPDX-License-Identifier: BSD-3-Clause
// The module's Argon2id engine (RFC 9106): computes the tag of a libargon2
// context record, versions 0x10 and 0x13, any lanes and input lengths the
// record allows, with its own memory and threads.
#pragma once

#include <argon2.h>

#include <cstdint>

#include "engine/engine_status.h"
#include "engine/form_of_g.h"
#include "engine/watcher.h"

// Computes the Argon2id tag of `context` into context->out (outlen bytes)
// with the given form of G (FormOfG::fastest: the fastest this CPU
// runs). ARGON2_OK; the record check's code (as libargon2 gives it);
// engine_over_budget when it needs more block memory than the whole
// memory budget; engine_over_cgroup_limit when a fresh region would take
// the server's memory cgroup past its limit;
// ARGON2_MEMORY_ALLOCATION_ERROR when the block memory cannot be mapped;
// engine_stopped when `watcher` said stop. On failure the bytes in `out`
// mean nothing. Reads the record only: flags and memory callbacks are not
// used, and context->threads only passes the record check: the lanes run
// in pairs, a pair interleaved on one thread, on min(pairs, CPUs the
// server may use) threads (engine/fill_plan.h), once the admission gate
// (engine/admission.h) has that many free, waiting for them in arrival
// order. `watcher` (null: none) is asked and told from the calling thread
// only, while it waits as well.
int engine_compute_tag(const Argon2_Context *context, ComputationWatcher *watcher,
                       FormOfG form) noexcept;

// The bytes of block memory a computation of `context` asks for (m KiB
// rounded down to whole segments, at least two blocks a slice in each lane).
uint64_t engine_memory_bytes(const Argon2_Context *context) noexcept;
