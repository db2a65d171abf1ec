// SPDX-License-Identifier: BSD-3-Clause
// Tells a call of argon2_pverify that reached argon2_password's entries,
// from the shapes of both functions' argument lists.
#pragma once

#include <mysql.h>

// True when a call of argon2_password has the shape of
// argon2_pverify(password, hash): as many arguments as the verification's
// shorter form, and a secret that begins like an encoded hash. A server
// that runs argon2_password's entries for a verification (seen on 10.11
// while the functions were being dropped and created under load) would
// take the hash as the key and return a string where an integer was
// expected, which reads as a match. No key an application means begins
// like an encoded hash, so that shape is refused.
bool looks_like_misrouted_verification(const UDF_ARGS *args) noexcept;
