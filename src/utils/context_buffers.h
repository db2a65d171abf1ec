// SPDX-License-Identifier: BSD-3-Clause
// The buffers an Argon2 context owns: the wipe, the copies the builders
// make, and the wiping release.
#pragma once

#include <argon2.h>

#include <cstddef>
#include <cstdint>

// Zeroes `count` bytes at `buffer` with stores the optimiser may not drop,
// even when the buffer is freed right after. Null or 0 does nothing.
void clear_internal_memory(void *buffer, size_t count) noexcept;

// Copies `length` bytes into a new buffer for the context (at least one
// byte, so that an empty secret key still gets a buffer)
// and sets *buffer and *buffer_length; false with `alloc_message` written
// when allocation fails. Lengths above 32 bits are the caller's to refuse.
bool take_copy(uint8_t **buffer, uint32_t *buffer_length, const char *bytes,
               unsigned long length, const char *alloc_message,
               char *message) noexcept;

// A builder's one failure path: releases what the context owns so far
// (free_argon2_context) and returns false.
bool release_and_fail(Argon2_Context *context) noexcept;

// Wipes and frees the buffers the context owns (out, salt, secret and the
// password copy pwd, in that order) and nulls their pointers. Lengths and ad
// are left alone; the context itself stays the caller's to free. Null does
// nothing.
void free_argon2_context(Argon2_Context *context) noexcept;
