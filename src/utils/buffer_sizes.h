// SPDX-License-Identifier: BSD-3-Clause
// The sizes of the buffers the host hands over and of those argon2_pverify
// decodes into. The bounds and defaults of the arguments are in the
// functions' argument tables (password_arguments.h, verify_arguments.h).
// Callers depend on each value; none may change.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's buffers, NUL included: the init message, and the string
// result (the longest string the writer makes is 166 bytes).
inline constexpr size_t message_limit = 256;
inline constexpr size_t result_limit = 256;

// argon2_pverify decodes the salt and the tag of a hash string into
// buffers of this size; a longer field is refused by the reader.
inline constexpr uint32_t hash_field_capacity = 256;
// Tags are compared over at most their first 32 bytes.
inline constexpr uint32_t compared_tag_bytes = 32;
