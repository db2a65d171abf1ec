// SPDX-License-Identifier: BSD-3-Clause
// The server benchmark's connection helpers: a connection over the Unix
// socket given on the command line, and one statement run on it.
#pragma once

#include <mysql.h>

#include <string>

namespace bench {

// Set once from the command line before any connection is made.
extern const char *socket_path;

// A connection as root over socket_path, or null (the reason printed).
MYSQL *connect_to_server();

// Runs a statement; for a SELECT, `value` gets the first column of its one
// row ("NULL" for SQL NULL). False on any error, which is printed.
bool run(MYSQL *connection, const std::string &statement, std::string *value = nullptr);

inline bool starts_with(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace bench
