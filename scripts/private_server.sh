# Helpers to run a throwaway MariaDB server: temporary data directory (in
# $TMPDIR, default /tmp), Unix socket only (no TCP port), stopped and removed
# on exit. Sourced by the demo and the tests.
#   start_private_server PLUGIN_DIR   starts it; sets SERVER_DIR and SOCKET
#   sql [ARGS...]                     runs the mariadb client against it
#   stop_private_server               shuts it down and removes its files
# The server never looks up host names, so it also runs on a host where
# neither its name nor `localhost` resolves.
. "$(dirname "${BASH_SOURCE[0]}")/on_exit.sh"

start_private_server() {
  local plugin_dir=$1
  SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-server.XXXXXX")
  SOCKET=$SERVER_DIR/mysqld.sock
  on_exit stop_private_server
  echo "== starting a private server in $SERVER_DIR (socket only)"
  mariadb-install-db --no-defaults --datadir="$SERVER_DIR/data" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db \
    --skip-name-resolve --force \
    >"$SERVER_DIR/install.log" 2>&1 || {
      cat "$SERVER_DIR/install.log"; return 1; }
  mariadbd --no-defaults --datadir="$SERVER_DIR/data" --socket="$SOCKET" \
    --skip-networking --skip-name-resolve --pid-file="$SERVER_DIR/mysqld.pid" \
    --plugin-dir="$plugin_dir" --user="$(id -un)" \
    --log-error="$SERVER_DIR/error.log" >"$SERVER_DIR/stdout.log" 2>&1 &
  local i
  for i in $(seq 1 60); do
    mariadb-admin --no-defaults -S "$SOCKET" -u root ping >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "the server did not start:"; cat "$SERVER_DIR/error.log"; return 1
}

sql() {
  mariadb --no-defaults -S "$SOCKET" -u root "$@"
}

stop_private_server() {
  [ -n "${SERVER_DIR:-}" ] || return 0
  if [ -S "$SOCKET" ]; then
    mariadb-admin --no-defaults -S "$SOCKET" -u root shutdown >/dev/null 2>&1 || true
  fi
  if [ -f "$SERVER_DIR/mysqld.pid" ]; then
    kill "$(cat "$SERVER_DIR/mysqld.pid")" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$SERVER_DIR"
  SERVER_DIR=
}
