// SPDX-License-Identifier: BSD-3-Clause
// Which phase of a statement an initialisation entry runs in.
#pragma once

// True while the server prepares a statement sent with the binary protocol
// (COM_STMT_PREPARE). Its `?` have no values then, and an argument's type
// may still change: a `?` is a string until a value is bound, and a user
// variable or an expression over parameters takes the type of the values
// each execution gives it. The server initialises the call again, with the
// values, at every execution, and runs rows only against that record.
// False outside a server, and for SQL-level PREPARE, whose prepare and
// execute both run as COM_QUERY and cannot be told apart this way.
bool server_is_preparing() noexcept;

// True while the server executes a statement of the binary protocol
// (COM_STMT_EXECUTE). Within an execution the server may prepare the
// statement again first (after a table it reads has changed): it then
// initialises each call once more with no values, exactly as at the
// first prepare, and runs no row against that record.
bool server_is_executing_prepared() noexcept;
