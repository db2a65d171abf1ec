#!/usr/bin/env bash
# Runs a private server under a process limit so low that the engine cannot
# start most of its helper threads, and checks that argon2_password with
# p=32 still gives the argon2 tool's string, that the server ran no more
# threads than the limit allows, and that it stays up.
#
#   scripts/test_thread_limit.sh [BUILD_DIR]
#
# A process limit binds only a non-root user, so the server runs as the
# `mysql` system user (created by Debian's MariaDB packages), with the
# limit set to its idle thread count plus the connection's thread plus two.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
user=mysql

if ! id "$user" >/dev/null 2>&1; then
  echo "thread limit: no '$user' user to run the server as" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/argon2id-nproc.XXXXXX)
chown "$user" "$dir"
# The server runs as that user, which may not reach a build directory in a
# home such as /root: the module goes into a plugin directory of its own.
mkdir "$dir/plugin"
cp "$build/argon2id_udf.so" "$dir/plugin/"
chown -R "$user" "$dir/plugin"
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Where no other user may even enter / (the unpacked roots of some chroot
# tools), no server can run as that user: say so and skip.
if ! runuser -u "$user" -- test -r "$dir/plugin/argon2id_udf.so" 2>/dev/null; then
  echo "skipped: the '$user' user cannot reach $dir here (is / closed to other users?)"
  exit 0
fi

q() { mariadb --no-defaults -S "$dir/sock" -u root -N -e "$1"; }

# Starts the server, under `limit` tasks for its user when one is given;
# sets pid.
start_server() {
  local limit=${1:-}
  local wrapper=()
  [ -n "$limit" ] && wrapper=(prlimit --nproc="$limit:$limit")
  rm -rf "$dir/data"
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
    --auth-root-authentication-method=socket --skip-test-db \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log"; return 1; }
  "${wrapper[@]}" mariadbd --no-defaults --datadir="$dir/data" \
    --socket="$dir/sock" --skip-networking --pid-file="$dir/pid" \
    --plugin-dir="$dir/plugin" --user="$user" --log-error="$dir/error.log" \
    >"$dir/out.log" 2>&1 &
  pid=$!
  local i
  for i in $(seq 1 60); do
    mariadb-admin --no-defaults -S "$dir/sock" -u root ping >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "the server did not start:"; cat "$dir/error.log"; return 1
}

stop_server() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# First without a limit, to learn the idle thread count.
start_server || exit 1
idle=$(ls "/proc/$pid/task" | wc -l)
stop_server
limit=$((idle + 3))

start_server "$limit" || exit 1
q "CREATE FUNCTION argon2_password RETURNS STRING SONAME 'argon2id_udf.so'" || exit 1
expected=$(printf 'pw' | argon2 saltsalt -id -e -t 4 -k 262144 -p 32 -l 32)
q "SELECT argon2_password('pw', NULL, 'saltsalt', 262144, 4, 32)" >"$dir/result" &
query=$!
most=0
while kill -0 "$query" 2>/dev/null; do
  n=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
  [ "$n" -gt "$most" ] && most=$n
  sleep 0.02
done
wait "$query"
ours=$(cat "$dir/result")
alive=$(q "SELECT 1")

echo "limit $limit tasks (idle server: $idle); most seen during the p=32 hash: $most"
echo "argon2: $expected"
echo "ours:   $ours"
status=0
[ "$ours" = "$expected" ] || { echo "FAILED: the strings differ"; status=1; }
[ "$most" -le "$limit" ] || { echo "FAILED: more tasks than the limit"; status=1; }
[ "$alive" = 1 ] || { echo "FAILED: the server is gone"; status=1; }
[ "$status" -eq 0 ] && echo "thread limit: same string, server up"
exit "$status"
