#!/usr/bin/env bash
# Load test: builds the module and the load test program, starts a private
# server with the module, registers the functions, runs the program against
# the server's Unix socket (32 connections at once by default), then stops
# the server. The exit status is the program's: 0 when every answer was
# right, the server still answered and its memory stayed flat.
#   LOAD_BUILD_DIR  build directory (default build-load; not BUILD_DIR,
#                   which scripts/test.sh uses for its own build)
#   LOAD_CONNECTIONS, LOAD_ITERATIONS, LOAD_SECONDS  passed to the program
# Installs what it needs with apt-get when it is missing.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LOAD_BUILD_DIR:-$repo/build-load}
. "$repo/scripts/packages.sh"
. "$repo/scripts/private_server.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}" || exit 1

echo "== building in $build"
cmake -S "$repo" -B "$build" -DARGON2ID_UDF_LOAD_TEST=ON -DARGON2ID_UDF_TESTS=OFF -DARGON2ID_UDF_WERROR=ON \
  >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target argon2id_udf argon2id_load_test \
  >/dev/null || exit 1
build=$(cd "$build" && pwd)

start_private_server "$build" || exit 1
sql <"$repo/sql/install.sql" || exit 1
"$build/tests/load/argon2id_load_test" "$SOCKET" "$(cat "$SERVER_DIR/mysqld.pid")"
status=$?
stop_private_server
trap - EXIT
exit $status
