// SPDX-License-Identifier: BSD-3-Clause
// Init-time messages: every text, and the bounded writers for the host's
// message buffer (message_limit bytes, utils/buffer_sizes.h).
#pragma once

#include <cstddef>

#include "utils/buffer_sizes.h"

// Every init-time message, in the order of the checks. Messages are
// Italian by design: stored procedures and applications match on them.
// "%d" takes a bound from the argument tables (password_arguments.h,
// verify_arguments.h).
inline constexpr char message_password_usage[] =
    "Usage: argon2_password(password [, secret [, salt [, m, t, p [, len]]]])";
inline constexpr char message_pverify_usage[] =
    "Usage: argon2_pverify(password, hash) o argon2_pverify(password, secret, hash)";
inline constexpr char message_password_not_string[] =
    "Error: password deve essere una stringa";
inline constexpr char message_secret_not_string[] =
    "Error: secret deve essere una stringa";
inline constexpr char message_salt_not_string[] =
    "Error: salt deve essere una stringa";
inline constexpr char message_not_all_strings[] =
    "Error: tutti i parametri devono essere stringhe";
inline constexpr char message_costs_incomplete[] =
    "Error: se si specificano i parametri di configurazione, devono essere "
    "forniti tutti e tre: m, t, p";
inline constexpr char message_tag_length[] =
    "Error: la lunghezza dell'hash deve essere %d, %d o %d byte";
inline constexpr char message_password_empty[] =
    "Error: la password non può essere NULL o vuota";
inline constexpr char message_secret_too_long[] =
    "Error: il secret non può superare %d byte";
inline constexpr char message_secret_is_hash[] =
    "Error: il secret non può essere un hash Argon2 codificato";
inline constexpr char message_salt_too_short[] =
    "Error: il salt deve essere di almeno %d byte";
inline constexpr char message_salt_too_long[] =
    "Error: il salt non può superare %d byte";
inline constexpr char message_m_too_low[] = "Error: il parametro m deve essere almeno %d";
inline constexpr char message_m_too_high[] = "Error: il parametro m non può superare %d";
inline constexpr char message_t_too_low[] = "Error: il parametro t deve essere almeno %d";
inline constexpr char message_t_too_high[] = "Error: il parametro t non può superare %d";
inline constexpr char message_p_too_low[] = "Error: il parametro p deve essere almeno %d";
inline constexpr char message_p_too_high[] = "Error: il parametro p non può superare %d";
inline constexpr char message_hash_empty[] =
    "Error: l'hash non può essere NULL o vuoto";
inline constexpr char message_hash_prefix[] =
    "Error: formato dell'hash non valido, deve iniziare con $argon2id$";
inline constexpr char message_hash_decoding[] =
    "Error: decodifica dell'hash fallita con codice %d: %s";
// A row whose argument is not the value the call was set up with: each
// names the argument that must be the same on every row.
inline constexpr char message_password_changed[] =
    "Error: la password deve essere uguale in ogni riga";
inline constexpr char message_secret_changed[] =
    "Error: il secret deve essere uguale in ogni riga";
inline constexpr char message_salt_changed[] =
    "Error: il salt deve essere uguale in ogni riga";
inline constexpr char message_m_changed[] =
    "Error: il parametro m deve essere uguale in ogni riga";
inline constexpr char message_t_changed[] =
    "Error: il parametro t deve essere uguale in ogni riga";
inline constexpr char message_p_changed[] =
    "Error: il parametro p deve essere uguale in ogni riga";
inline constexpr char message_tag_length_changed[] =
    "Error: la lunghezza dell'hash deve essere uguale in ogni riga";
inline constexpr char message_hash_changed[] =
    "Error: l'hash deve essere uguale in ogni riga";
inline constexpr char message_salt_random[] =
    "Error: impossibile generare il salt casuale";
inline constexpr char message_context_alloc[] =
    "Error: impossibile allocare memoria per il contesto";
inline constexpr char message_tag_alloc[] =
    "Error: impossibile allocare memoria per l'hash di output";
inline constexpr char message_output_alloc[] =
    "Error: impossibile allocare memoria per l'output";
inline constexpr char message_password_alloc[] =
    "Error: impossibile allocare memoria per la password";
inline constexpr char message_hash_alloc[] =
    "Error: impossibile allocare memoria per l'hash";
inline constexpr char message_salt_alloc[] =
    "Error: impossibile allocare memoria per il salt";
inline constexpr char message_secret_alloc[] =
    "Error: impossibile allocare memoria per la secret key";

// Copies a fixed text whole, NUL included (cut at the limit if ever longer).
void write_message(char *message, const char *text) noexcept;

// printf-style formatting into the message buffer, bounded by message_limit.
void format_message(char *message, const char *format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
