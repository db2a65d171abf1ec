#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Measures how soon a killed computation ends, and how much it raises the
# server's peak memory, for the costliest strings this machine can map:
# a private server loads the module from BUILD_DIR, a client starts each
# statement, and KILL QUERY follows after the given delay.
#
#   bench/measure_kill_delay.sh [BUILD_DIR]   (default: build/)
#
# Prints one line a case: the time from KILL QUERY until the statement has
# left the process list (client round trips of a few milliseconds
# included), and VmHWM's rise over the resident size before the statement
# (the peak is reset first; needs root). Uses up to 20 GiB for the largest
# case.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")

start_private_server "$build" >/dev/null
sql <"$REPO/sql/install.sql"
server_pid=$SERVER_PID

status_kib() { awk -v field="$1:" '$1 == field {print $2}' "/proc/$server_pid/status"; }
running_id() {
  sql -N -e "SELECT id FROM information_schema.processlist
             WHERE info LIKE 'SELECT argon2_%' LIMIT 1"
}

# measure LABEL DELAY_SECONDS STATEMENT
measure() {
  local label=$1 delay=$2 statement=$3 id= i
  echo 5 >"/proc/$server_pid/clear_refs"
  local resident_before
  resident_before=$(status_kib VmRSS)
  sql -N -e "$statement" >/dev/null 2>&1 &
  local client=$!
  for i in $(seq 1 500); do
    id=$(running_id)
    [ -n "$id" ] && break
    sleep 0.01
  done
  [ -n "$id" ] || { echo "$label: the statement did not start"; return 1; }
  sleep "$delay"
  local killed_at ended_at
  killed_at=$(date +%s%N)
  sql -e "KILL QUERY $id" 2>/dev/null || { echo "$label: ended before the kill"; wait "$client" || true; return 0; }
  while [ -n "$(sql -N -e "SELECT id FROM information_schema.processlist WHERE id = $id AND info IS NOT NULL")" ]; do
    sleep 0.002
  done
  ended_at=$(date +%s%N)
  wait "$client" || true
  printf '%s, killed after %s s: ended %d ms after KILL QUERY; peak rose by %d MiB\n' \
    "$label" "$delay" $(((ended_at - killed_at) / 1000000)) \
    $((($(status_kib VmHWM) - resident_before) / 1024))
}

salt=c2FsdHNhbHQ
tag=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
verify() { echo "SELECT argon2_pverify('pw', '\$argon2id\$v=19\$$1\$$salt\$$tag')"; }

measure "argon2_password m=1 GiB t=10 p=1" 0.05 \
  "SELECT argon2_password('pw', NULL, NULL, 1048576, 10, 1)"
measure "argon2_pverify p=262144 m=2 GiB" 0.1 "$(verify m=2097152,t=1,p=262144)"
measure "argon2_pverify p=2621440 m=20 GiB" 1 "$(verify m=20971520,t=1,p=2621440)"
measure "argon2_pverify p=2621440 m=20 GiB" 3 "$(verify m=20971520,t=1,p=2621440)"
measure "argon2_pverify p=15 m=8 GiB t=3" 2 "$(verify m=8388608,t=3,p=15)"
