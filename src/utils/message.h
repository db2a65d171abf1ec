// Init-time messages: the texts and the bounded writers for the host's
// message buffer.
#pragma once

#include <cstddef>

// Neither writer puts more than this many bytes, NUL included, into the
// host's buffer.
inline constexpr size_t message_limit = 256;

// Texts shared by both functions. Messages are Italian by design: stored
// procedures and applications match on them.
inline constexpr char message_context_alloc[] =
    "Error: impossibile allocare memoria per il contesto";
inline constexpr char message_password_empty[] =
    "Error: la password non può essere NULL o vuota";
inline constexpr char message_secret_too_long[] =
    "Error: il secret non può superare %d byte";
inline constexpr char message_secret_is_hash[] =
    "Error: il secret non può essere un hash Argon2 codificato";
inline constexpr char message_secret_alloc[] =
    "Error: impossibile allocare memoria per la secret key";
inline constexpr char message_salt_alloc[] =
    "Error: impossibile allocare memoria per il salt";

// Copies a fixed text whole, NUL included (cut at the limit if ever longer).
void write_message(char *message, const char *text) noexcept;

// printf-style formatting into the message buffer, bounded by message_limit.
void format_message(char *message, const char *format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
