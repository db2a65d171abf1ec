// What the initialisation entry saw of each argument, kept so that every
// row can check that the server hands it the same values. Init takes all
// values once; a row whose arguments differ (a column or other non-constant
// argument, which has no value at init, or a value that changed since) must
// not be computed from init's values, so the row entries refuse it.
#pragma once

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
    // String arguments: their bytes, at `offset` in `bytes`.
    unsigned long length;
    size_t offset;
  };

  unsigned count;
  // Taken while the statement was being prepared, before any value was
  // known: no row matches it.
  bool awaiting_values;
  Entry entries[capacity];
  // The string values back to back; they include the password and secret
  // key, so the block is wiped before it is freed.
  uint8_t *bytes;
  size_t size;
};

// Records the values of `args` as init sees them; the arguments `table`
// makes integers are read as the server reads them for an integer
// argument. False when the copy cannot be allocated (nothing is
// held then).
bool take_argument_snapshot(ArgumentSnapshot *snapshot, const UDF_ARGS *args,
                            const ArgumentTable &table) noexcept;

// Records that init ran before the statement had values (nothing is held).
void take_snapshot_awaiting_values(ArgumentSnapshot *snapshot) noexcept;

// True when every argument of a row is as init saw it: absent where it was
// absent, the same length and bytes, or the same integer. False for a
// snapshot awaiting values.
bool arguments_match_snapshot(const ArgumentSnapshot *snapshot,
                              const UDF_ARGS *args) noexcept;

// Wipes and frees the copied bytes. Safe to call twice.
void release_argument_snapshot(ArgumentSnapshot *snapshot) noexcept;
