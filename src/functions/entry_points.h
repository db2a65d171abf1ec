// SPDX-License-Identifier: BSD-3-Clause
// The module's six exported entry points, the only symbols it exports. The
// server looks them up by these plain names.
//
// argon2_password(password [, secret [, salt [, m, t, p [, len]]]])
//   Argon2id (version 19) of the password, keyed with the optional secret,
//   as "$argon2id$v=19$m=...,t=...,p=...$<salt>$<tag>". m, t and p come all
//   three or not at all. With exactly two arguments, a secret that begins
//   with "$argon2" is refused: that is the shape of a verification the
//   server misrouted. An SQL NULL for an optional argument means its
//   default; for the password it is an error. Argument errors fail the
//   statement with an init message; a row whose arguments are not what
//   init saw fails it with a message that names the argument, and returns
//   NULL with the error flag, as does a row that cannot be computed.
//
// argon2_pverify(password, hash) / argon2_pverify(password, secret, hash)
//   1 when the password (and secret) reproduces the tag in the hash string,
//   else 0; never NULL. All parameters come from the string. A NULL secret
//   means no secret; a NULL or empty password or hash, or a hash that is
//   not a valid "$argon2id$" string (text after a NUL byte included), fails
//   the statement with an init message. A row whose arguments are not what
//   init saw fails the statement with a message that names the argument;
//   it answers 0, as does a row that cannot be computed.
//
// Each function's positions, counts, kinds, bounds and defaults (the
// default salt length and costs among them) are one table
// (utils/password_arguments.h, utils/verify_arguments.h), which the init
// checks and the context builders both read.
//
// Arguments are read once, when the statement starts, and the first row's
// result serves every row. Constants, user variables, scalar subqueries,
// routine parameters and variables and a trigger's NEW.col have their
// values then. A column of the same query or any other value that is not
// constant has none: init takes it as NULL, and a row that then gets a
// value fails its statement rather than compute without it. Prepared
// statements, whose arguments may have no values at init, follow the rule
// of functions/init_deferral.h.
#pragma once

#include <mysql.h>

#define ARGON2ID_UDF_EXPORT extern "C" __attribute__((visibility("default")))

ARGON2ID_UDF_EXPORT my_bool argon2_password_init(UDF_INIT *initid,
                                                 UDF_ARGS *args,
                                                 char *message) noexcept;
ARGON2ID_UDF_EXPORT char *argon2_password(UDF_INIT *initid, UDF_ARGS *args,
                                          char *result, unsigned long *length,
                                          char *is_null, char *error) noexcept;
ARGON2ID_UDF_EXPORT void argon2_password_deinit(UDF_INIT *initid) noexcept;

ARGON2ID_UDF_EXPORT my_bool argon2_pverify_init(UDF_INIT *initid,
                                                UDF_ARGS *args,
                                                char *message) noexcept;
ARGON2ID_UDF_EXPORT long long argon2_pverify(UDF_INIT *initid, UDF_ARGS *args,
                                             char *is_null,
                                             char *error) noexcept;
ARGON2ID_UDF_EXPORT void argon2_pverify_deinit(UDF_INIT *initid) noexcept;
