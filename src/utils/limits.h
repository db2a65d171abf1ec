// Every bound and default of the two SQL functions, in one place: what
// argon2_password accepts and chooses, what argon2_pverify accepts of a
// secret key, and the sizes of the buffers the host hands over. Stored
// hash strings and callers depend on each value; none may change.
#pragma once

#include <cstddef>
#include <cstdint>

// argon2_password's arguments.
inline constexpr uint32_t maximum_secret_length = 64;  // both functions
inline constexpr uint32_t minimum_salt_length = 8;
inline constexpr uint32_t maximum_salt_length = 32;
inline constexpr uint32_t drawn_salt_length = 16;
inline constexpr uint32_t minimum_m_cost = 1024;
inline constexpr uint32_t maximum_m_cost = 1048576;
inline constexpr uint32_t default_m_cost = 65536;
inline constexpr uint32_t minimum_t_cost = 1;
inline constexpr uint32_t maximum_t_cost = 10;
inline constexpr uint32_t default_t_cost = 3;
inline constexpr uint32_t minimum_lanes = 1;
inline constexpr uint32_t maximum_lanes = 32;
inline constexpr uint32_t default_lanes = 1;
inline constexpr uint32_t tag_lengths[] = {16, 32, 64};
inline constexpr uint32_t default_tag_length = 32;
// Arguments of argon2_password: 1 to 7; from the fourth (m, t, p, len) on
// they are integers.
inline constexpr unsigned most_password_arguments = 7;
inline constexpr unsigned first_cost_position = 3;

// The host's buffers, NUL included: the init message, and the string
// result (the longest string the writer makes is 166 bytes).
inline constexpr size_t message_limit = 256;
inline constexpr size_t result_limit = 256;

// argon2_pverify decodes the salt and the tag of a hash string into
// buffers of this size; a longer field is refused by the reader.
inline constexpr uint32_t hash_field_capacity = 256;
// Tags are compared over at most their first 32 bytes.
inline constexpr uint32_t compared_tag_bytes = 32;
