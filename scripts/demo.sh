#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Demo: builds the module, starts a private MariaDB server (temporary data
# directory, Unix socket, no TCP port), registers the functions, stores a
# user's password hash in a table and checks a right and a wrong password
# the way a login would. Stops the server and removes its files at the end.
#   BUILD_DIR  where the module is built (default build/)
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"

echo "== building the module in $BUILD_DIR"
configure "$BUILD_DIR" -DARGON2ID_UDF_TESTS=OFF
build_targets "$BUILD_DIR" argon2id_udf

start_private_server "$(absolute_dir "$BUILD_DIR")"

echo "== registering the functions (sql/install.sql)"
sql <"$REPO/sql/install.sql"

show() {
  echo
  echo "mariadb> $1"
  sql --table -e "$1"
}

show "CREATE DATABASE demo; CREATE TABLE demo.users (name VARCHAR(64) PRIMARY KEY, password_hash VARCHAR(255) CHARACTER SET ascii NOT NULL)"
show "INSERT INTO demo.users VALUES ('alice', argon2_password('correct horse battery staple'))"
show "SELECT name, password_hash FROM demo.users"
echo
echo "-- at login: the right password, then a wrong one"
show "SELECT argon2_pverify('correct horse battery staple', (SELECT password_hash FROM demo.users WHERE name = 'alice')) AS right_password"
show "SELECT argon2_pverify('Tr0ub4dor&3', (SELECT password_hash FROM demo.users WHERE name = 'alice')) AS wrong_password"
echo
echo "-- a wrong argument fails the statement with the function's message"
show "SELECT argon2_password('pw', NULL, 'short')" || true

echo
echo "== done; stopping the private server"
