#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The functions as applications call them, through the drivers' prepared
# statements (the binary protocol) against a private server: the C API's
# mysql_stmt_*, PHP's PDO with native prepares, Node's mysql2 and Go's
# database/sql with go-sql-driver/mysql. Each runs the cases of
# tests/drivers/cases.tsv on a database of its own and
# tests/drivers/check_results.py checks its answers: sign-up, logins,
# every argument as a parameter, refused values, statements executed many
# times and KILL QUERY during an execution.
# mysql2 comes from the npm registry (MYSQL2_VERSION, into a temporary
# directory); the Go driver is Debian's, built offline from /usr/share/gocode.
#   scripts/steps/test_drivers.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
drivers=$REPO/tests/drivers
: "${MYSQL2_VERSION:=3.27.0}"

ensure_packages "${DRIVER_PACKAGES[@]}"
# Node's own builds (NodeSource's nodejs) carry npm; Debian's come apart.
command -v npm >/dev/null || ensure_packages npm

make_temp_dir work drivers
echo "== building the C API program and the Go program; mysql2 $MYSQL2_VERSION from npm"
# Each program is built (or fetched) on its own; one that cannot be had
# fails, and the other drivers still run.
# shellcheck disable=SC2046
gcc -Wall -Wextra -Werror -O1 "$drivers/c_api.c" -o "$work/c_api" \
  $(mariadb_config --cflags --libs) -lpthread || fail "c_api: the program does not build"
# No module download: the driver is the one Debian installed in GOPATH.
(cd "$drivers" && GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= GOPROXY=off \
  GOCACHE="$work/go-cache" go build -o "$work/database_sql" database_sql.go) ||
  fail "go: the program does not build"
# A machine that cannot reach the npm registry at all (a closed network, or
# one whose TLS interception this machine does not trust) skips mysql2 and
# says so; one that reaches it must install the driver.
if ! (cd "$work" && npm ping --silent >/dev/null 2>&1); then
  skip "mysql2: the npm registry cannot be reached from here (npm ping failed)"
elif ! (cd "$work" && npm install --silent --no-audit --no-fund --no-save \
    "mysql2@$MYSQL2_VERSION" >/dev/null); then
  fail "mysql2: npm could not install mysql2@$MYSQL2_VERSION"
fi

start_private_server "$build"
sql <"$REPO/sql/install.sql" || { report_private_server; die "the functions could not be registered"; }

# driver label, then the command that runs the cases (SOCKET DATABASE CASES
# are appended)
run_driver() {
  local label=$1 database=app_$1
  shift
  sql -e "CREATE DATABASE $database; CREATE TABLE $database.users (
    name VARCHAR(64) PRIMARY KEY,
    password_hash VARCHAR(255) CHARACTER SET ascii NOT NULL)"
  echo "== $label"
  if ! "$@" "$SOCKET" "$database" "$drivers/cases.tsv" >"$work/$label.out"; then
    report_private_server
    fail "$label: the program stopped"
    return
  fi
  if /usr/bin/python3 "$drivers/check_results.py" "$drivers/cases.tsv" "$work/$label.out" \
      "$SOCKET" "$database" "$label" >"$work/$label.checks"; then
    pass "$label: $(grep -c '^ok' "$work/$label.checks") checks"
  else
    grep -v '^ok' "$work/$label.checks"
    fail "$label"
  fi
}

# A driver whose program could not be had has failed above.
if [ -x "$work/c_api" ]; then run_driver c_api "$work/c_api"; fi
run_driver pdo php "$drivers/pdo.php"
if [ -d "$work/node_modules/mysql2" ]; then
  run_driver mysql2 env NODE_PATH="$work/node_modules" node "$drivers/mysql2.js"
fi
if [ -x "$work/database_sql" ]; then run_driver go "$work/database_sql"; fi

finish_checks "drivers: every check passed"
