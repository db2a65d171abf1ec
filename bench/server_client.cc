// SPDX-License-Identifier: BSD-3-Clause
// utf8mb4, as the drivers of the module's users connect.
#include "server_client.h"

#include <cstdio>

namespace bench {

const char *socket_path = nullptr;

MYSQL *connect_to_server() {
  MYSQL *connection = mysql_init(nullptr);
  if (connection == nullptr) return nullptr;
  // Options act at connect time, so the charset has to be set between mysql_init and
  // mysql_real_connect.
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(connection, nullptr, "root", nullptr, nullptr, 0,
                         socket_path, 0) == nullptr) {
    // The error text belongs to the handle, so it is printed before mysql_close frees it.
    std::fprintf(stderr, "connect: %s\n", mysql_error(connection));
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

bool run(MYSQL *connection, const std::string &statement, std::string *value) {
  if (mysql_real_query(connection, statement.data(), statement.size()) != 0) {
    std::fprintf(stderr, "%s: error %u: %s\n", statement.c_str(),
                 mysql_errno(connection), mysql_error(connection));
    return false;
  }
  MYSQL_RES *result = mysql_store_result(connection);
  // No result set is success only if the statement has no columns: an INSERT gives 0, a SELECT
  // whose rows could not be read does not.
  if (result == nullptr) return mysql_field_count(connection) == 0;
  MYSQL_ROW row = mysql_fetch_row(result);
  // A result set without rows returns false and leaves *value as it was.
  bool ok = row != nullptr && mysql_num_fields(result) >= 1;
  if (ok && value != nullptr) {
    // Copying by length keeps zero bytes inside the value, and must precede mysql_free_result,
    // which frees the row.
    unsigned long *lengths = mysql_fetch_lengths(result);
    *value = row[0] == nullptr ? std::string("NULL")
                               : std::string(row[0], lengths[0]);
  }
  mysql_free_result(result);
  return ok;
}

bool connect_clients(unsigned clients, std::vector<MYSQL *> *connections) {
  for (unsigned i = 0; i < clients; ++i) {
    MYSQL *connection = connect_to_server();
    if (connection == nullptr) {
      close_clients(connections);
      return false;
    }
    connections->push_back(connection);
  }
  return true;
}

void close_clients(std::vector<MYSQL *> *connections) {
  for (MYSQL *connection : *connections) mysql_close(connection);
  // Emptying the vector drops the dangling handles, so a second call closes nothing twice.
  connections->clear();
}

}  // namespace bench
