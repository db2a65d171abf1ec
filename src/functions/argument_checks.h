// SPDX-License-Identifier: BSD-3-Clause
// The init entries' checks of a call's argument list against the
// function's argument table: the count, the kinds, and the types the
// server is asked to hand the row calls.
#pragma once

#include <mysql.h>

#include "utils/argument_rules.h"

// False with the table's usage message when the count is outside its
// range.
bool argument_count_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept;

// False with the first failing argument's message when a string argument
// has another type; checked in the order of the positions.
bool argument_kinds_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept;

// Asks the server to hand every integer argument to the row calls as a
// 64-bit integer (INT_RESULT).
void mark_integer_arguments(const ArgumentTable &table, UDF_ARGS *args) noexcept;

// False with the group's message when the count reaches into the table's
// group without covering it.
bool argument_group_accepted(const ArgumentTable &table, const UDF_ARGS *args,
                             char *message) noexcept;
