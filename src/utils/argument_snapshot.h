// SPDX-License-Identifier: BSD-3-Clause
// What the initialisation entry saw of each argument, kept so that every
// row can check that the server hands it the same values. Init takes all
// values once; a row whose arguments differ (a column or other non-constant
// argument, which has no value at init, or a value that changed since) must
// not be computed from init's values, so the row entries refuse it.
#pragma once

#include <argon2.h>
#include <mysql.h>

#include <cstddef>
#include <cstdint>

#include "utils/argument_rules.h"
#include "utils/password_arguments.h"

struct ArgumentSnapshot {
  // Enough for either function's longest argument list.
  static constexpr unsigned capacity = password_arguments.most;

  struct Entry {
    bool present;
    // Taken as an integer: the row gets the server's 64-bit value.
    bool integer;
    int64_t integer_value;
    // String arguments: their length, and their bytes either in the
    // context's own copy that `held` points at (the password, the secret
    // key, a given salt), or at `offset` in `bytes`.
    unsigned long length;
    uint8_t *const *held;
    size_t offset;
  };

  unsigned count;
  // Taken while the statement was being prepared, before any value was
  // known: no row matches it.
  bool awaiting_values;
  Entry entries[capacity];
  // The string values the context holds no copy of, back to back (the
  // hash string); wiped before it is freed all the same.
  uint8_t *bytes;
  size_t size;
};

// Records the values of `args` as init sees them; the arguments `table`
// makes integers are read as the server reads them for an integer
// argument. A string whose rule names a field of `context` that holds a
// copy of it (the builder has run) is not copied again: the snapshot
// refers to the context's copy, which the context owns, wipes and frees,
// so the snapshot must not outlive the context's buffers. False when the
// copy cannot be allocated (nothing is held then).
bool take_argument_snapshot(ArgumentSnapshot *snapshot, const UDF_ARGS *args,
                            const ArgumentTable &table,
                            const Argon2_Context *context) noexcept;

// Records that init ran before the statement had values (nothing is held).
void take_snapshot_awaiting_values(ArgumentSnapshot *snapshot) noexcept;

inline constexpr unsigned no_changed_argument = UINT32_MAX;

// The position of a row's first argument that is not as init saw it
// (absent where it was absent, the same length and bytes, or the same
// integer); no_changed_argument when every one is. A snapshot awaiting
// values, which no row matches, gives the first position.
unsigned first_changed_argument(const ArgumentSnapshot *snapshot,
                                const UDF_ARGS *args) noexcept;

// Wipes and frees the copied bytes. Safe to call twice.
void release_argument_snapshot(ArgumentSnapshot *snapshot) noexcept;
