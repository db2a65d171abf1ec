// SPDX-License-Identifier: BSD-3-Clause
// The password argument, shared by both context builders.
#pragma once

#include <argon2.h>

#include "utils/argument_rules.h"

// Puts a copy of the password into the context (pwd, pwdlen). The server
// may free its own buffer before the row calls (a trigger's NEW.col, a
// routine's parameters and locals), so the context never points at it.
// False with the rule's message written when the password has no value or
// a length outside the rule's bounds (it is empty, or longer than a 32-bit
// length), or when the copy cannot be allocated.
bool take_password(Argon2_Context *context, const ArgumentRule &rule,
                   ArgumentValue password, char *message) noexcept;
