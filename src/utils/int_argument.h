// SPDX-License-Identifier: BSD-3-Clause
// Integer arguments as the server hands them to the initialisation entry.
#pragma once

#include <mysql.h>

#include <cstdint>

// At init the server hands an argument over in the type it has in the
// statement, not in the INT_RESULT the init entry asks for: '65536' arrives
// as 5 bytes of text, 2.5 as decimal text, 1e3 as a double. This gives the
// signed 64-bit value the server itself would pass to the row calls for
// INT_RESULT, reading no more than `length` bytes of text:
//   INT_RESULT      the 8-byte integer;
//   REAL_RESULT     the double rounded half to even, saturated;
//   DECIMAL_RESULT  the decimal text rounded half away from zero, saturated;
//   anything else   text read like CAST(x AS SIGNED): leading white space,
//                   a sign, the digits up to the first non-digit ('' and
//                   'abc' give 0, '2.5' gives 2).
int64_t read_integer_argument(Item_result type, const char *value,
                              unsigned long length) noexcept;

// Only the low 32 bits of an integer argument count, as an unsigned number:
// -1 becomes 4294967295 and 2^32 + 3 becomes 3.
inline uint32_t low_32_bits(int64_t value) noexcept {
  return static_cast<uint32_t>(static_cast<uint64_t>(value));
}
