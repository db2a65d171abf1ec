// SPDX-License-Identifier: BSD-3-Clause
// The encoded hash string
//   $argon2id$v=19$m=65536,t=3,p=1$<salt>$<tag>
// its writer, its reader, their base64 and length helpers, and the context
// validation both directions apply. Base64 is RFC 4648's standard alphabet
// without padding; numbers are minimal unsigned decimals.
#pragma once

#include <argon2.h>

#include <cstddef>
#include <cstdint>

// ARGON2_OK or the code of the first failing check of the context.
int validate_inputs(const Argon2_Context *context) noexcept;

// Writes the string of `context` (version, costs, lanes, salt and tag) and
// its NUL into `destination`. ARGON2_OK, -31 when a piece does not fit or the
// variant has no name, or the validation's code (nothing written then).
int encode_string(char *destination, size_t destination_size,
                  const Argon2_Context *context, argon2_type type) noexcept;

// Reads a string into `context`: version (16 when the field is absent),
// costs, lanes = threads, salt and tag into the caller's buffers, whose
// capacities `saltlen` and `outlen` give on entry. Clears secret, ad,
// callbacks and flags. ARGON2_OK, -32 for malformed text or the validation's
// code. No heap allocation; nothing written past a capacity.
int decode_string(Argon2_Context *context, const char *text,
                  argon2_type type) noexcept;

// Characters of base64 for `count` bytes, without padding.
size_t b64len(uint32_t count) noexcept;

// Decimal digits of `value`.
size_t numlen(uint32_t value) noexcept;

// Writes the base64 of `count` bytes and a NUL; the number of characters, or
// SIZE_MAX (nothing written) when they and the NUL do not fit in `room`.
size_t to_base64(char *destination, size_t room, const uint8_t *bytes,
                 size_t count) noexcept;

// Decodes the base64 field at `text` into `buffer`, whose capacity `*count`
// gives; on success stores the number of bytes decoded in `*count` and
// returns the position after the field, else returns null.
const char *from_base64(uint8_t *buffer, size_t *count,
                        const char *text) noexcept;
