#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Load test: builds the module and the load test program, starts a private
# server with the module, registers the functions, runs the program against
# the server's Unix socket (32 connections at once by default), then stops
# the server. The exit status is the program's: 0 when every answer was
# right, the server still answered and its memory stayed flat.
#   LOAD_BUILD_DIR  build directory (default build-load)
#   LOAD_CONNECTIONS, LOAD_ITERATIONS, LOAD_SECONDS  passed to the program
# Installs what it needs with apt-get when it is missing.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}"

echo "== building in $LOAD_BUILD_DIR"
configure "$LOAD_BUILD_DIR" -DARGON2ID_UDF_LOAD_TEST=ON -DARGON2ID_UDF_TESTS=OFF -DARGON2ID_UDF_WERROR=ON
build_targets "$LOAD_BUILD_DIR" argon2id_udf argon2id_load_test
build=$(absolute_dir "$LOAD_BUILD_DIR")

start_private_server "$build"
sql <"$REPO/sql/install.sql"
"$build/tests/load/argon2id_load_test" "$SOCKET" "$SERVER_PID"
