# SPDX-License-Identifier: BSD-3-Clause
# Helpers to run a throwaway MariaDB server: temporary data directory (in
# $TMPDIR, default /tmp), Unix socket only (no TCP port), stopped and removed
# on exit. Sourced (after common.sh) by the demo and the tests.
#   start_private_server PLUGIN_DIR [USER [WRAPPER...]]
#       starts it, as USER (default: this user) and under the command
#       WRAPPER (such as prlimit ...) when given, with the server options in
#       the array PRIVATE_SERVER_OPTIONS when set; sets SERVER_DIR, SOCKET
#       and SERVER_PID
#   restart_private_server            shuts it down and starts it again on
#                                     the same data directory
#   sql [ARGS...]                     runs the mariadb client against it
#   report_private_server             says whether it still runs and shows
#                                     the end of its error log (for a
#                                     failure that may be the server's)
#   stop_private_server               shuts it down and removes its files
# The server never looks up host names, so it also runs on a host where
# neither its name nor `localhost` resolves.
[ -n "${REPO:-}" ] || . "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start_private_server() {
  local plugin_dir=$1 user=${2:-$(id -un)}
  local wrapper=("${@:3}")
  SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-server.XXXXXX")
  SOCKET=$SERVER_DIR/mysqld.sock
  on_exit stop_private_server
  # Its own temporary directory: servers started side by side share nothing.
  mkdir "$SERVER_DIR/tmp"
  [ "$user" = "$(id -un)" ] || chown "$user" "$SERVER_DIR" "$SERVER_DIR/tmp"
  echo "== starting a private server in $SERVER_DIR (socket only)"
  mariadb-install-db --no-defaults --datadir="$SERVER_DIR/data" --user="$user" \
    --auth-root-authentication-method=socket --skip-test-db \
    --skip-name-resolve --force --tmpdir="$SERVER_DIR/tmp" \
    >"$SERVER_DIR/install.log" 2>&1 || {
      cat "$SERVER_DIR/install.log"; return 1; }
  PRIVATE_SERVER_LAUNCH=("${wrapper[@]}" mariadbd --no-defaults --datadir="$SERVER_DIR/data"
    --socket="$SOCKET" --skip-networking --skip-name-resolve
    --pid-file="$SERVER_DIR/mysqld.pid" --plugin-dir="$plugin_dir" --user="$user"
    --tmpdir="$SERVER_DIR/tmp" --log-error="$SERVER_DIR/error.log"
    ${PRIVATE_SERVER_OPTIONS[@]+"${PRIVATE_SERVER_OPTIONS[@]}"})
  launch_private_server
}

launch_private_server() {
  "${PRIVATE_SERVER_LAUNCH[@]}" >>"$SERVER_DIR/stdout.log" 2>&1 &
  SERVER_PID=$!
  local i
  for i in $(seq 1 60); do
    mariadb-admin --no-defaults -S "$SOCKET" -u root ping >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "the server did not start:"; cat "$SERVER_DIR/error.log"; return 1
}

restart_private_server() {
  mariadb-admin --no-defaults -S "$SOCKET" -u root shutdown >/dev/null
  wait "$SERVER_PID" 2>/dev/null || true
  launch_private_server
}

sql() {
  mariadb --no-defaults -S "$SOCKET" -u root "$@"
}

report_private_server() {
  [ -n "${SERVER_DIR:-}" ] || return 0
  if kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "the private server (pid $SERVER_PID) still runs; the end of its error log:"
  else
    echo "the private server (pid $SERVER_PID) is gone; the end of its error log:"
  fi
  tail -n 30 "$SERVER_DIR/error.log" 2>/dev/null || true
}

stop_private_server() {
  [ -n "${SERVER_DIR:-}" ] || return 0
  if [ -S "$SOCKET" ]; then
    mariadb-admin --no-defaults -S "$SOCKET" -u root shutdown >/dev/null 2>&1 || true
  fi
  if [ -f "$SERVER_DIR/mysqld.pid" ]; then
    kill "$(cat "$SERVER_DIR/mysqld.pid")" 2>/dev/null || true
  fi
  if [ -n "${SERVER_PID:-}" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$SERVER_DIR"
  SERVER_DIR= SERVER_PID=
}
