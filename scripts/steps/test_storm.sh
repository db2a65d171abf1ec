#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# A storm of logins against a private server whose memory budget is set in
# its environment (ARGON2ID_UDF_MEMORY_BUDGET=256M): 20 clients start a
# hash of 64 MiB and 10 passes 20 ms apart, several times faster than
# each ends. Sampling the process list every 20 ms,
# no more than four compute at once (a statement shows progress exactly
# while its computation holds its slot), and none computes while a client
# that reached the gate before it still waits (first come, first served,
# from times the server records); every client gets
# its string, and the server's peak memory rises by no more than the budget
# and a margin for its connections. Then a malformed budget: the server
# says so in its error log and hashes with the default.
#
#   scripts/steps/test_storm.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
ensure_packages "${SERVER_PACKAGES[@]}"

budget_mib=256
clients=20
at_once=$((budget_mib / 64))
# What 20 connections and their statements hold besides block memory: the
# peak rose by 257-259 MiB here, 1-3 MiB past the budget.
margin_mib=48
make_temp_dir dir storm

kib_of() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$SERVER_PID/status"; }

start_private_server "$build" "$(id -un)" env ARGON2ID_UDF_MEMORY_BUDGET=${budget_mib}M
sql <"$REPO/sql/install.sql"
# The peak from here on (5 resets VmHWM to the resident size).
echo 5 >"/proc/$SERVER_PID/clear_refs"
before_kib=$(kib_of VmRSS)

# One line per statement a sample finds: sample, connection id, 1 when it
# waits for its turn, 1 when it computes, and the server's time once the
# list was read (a row's SYSDATE comes after the whole table is filled).
# A computation reports progress from its start until just before it
# hands its slot back (a stage of one), so a statement that has not
# reached the gate yet, or is sending its result, counts as neither. The
# sampling starts before the clients do, so that it sees clients waiting
# while later ones are still to come.
take_samples() {
  local sample=0
  while [ ! -e "$dir/clients-done" ]; do
    sample=$((sample + 1))
    sql -N -e "SELECT $sample, id, state LIKE 'Waiting%', max_stage > 0, UNIX_TIMESTAMP(SYSDATE(6))
               FROM information_schema.PROCESSLIST
               WHERE info LIKE 'SELECT CONNECTION_ID(), UNIX_TIMESTAMP(SYSDATE(6)),%' ORDER BY id" \
      >>"$dir/samples" || true
    sleep 0.02
  done
}
take_samples &
sampler=$!

# Each client's line: connection id, the server's time just before the
# call (the select list is evaluated in order), the string's length.
pids=()
for i in $(seq 1 "$clients"); do
  sql -N -e "SELECT CONNECTION_ID(), UNIX_TIMESTAMP(SYSDATE(6)),
             LENGTH(argon2_password('pw', NULL, NULL, 65536, 10, 1)) AS storm" >"$dir/out.$i" 2>&1 &
  pids+=($!)
  sleep 0.02
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
touch "$dir/clients-done"
wait "$sampler"
peak_kib=$(kib_of VmHWM)

check_equal "every client got its string" "$(cat "$dir"/out.* | awk '{print $3}' | sort | uniq -c | awk '{print $1 " " $2}')" "$clients 98"
most=$(awk '$4 == 1 { n[$1]++ } END { m = 0; for (s in n) if (n[s] > m) m = n[s]; print m }' "$dir/samples")
if [ "$most" -le "$at_once" ]; then pass "at most $at_once computed at once (most seen: $most)"; else fail "$most computed at once, more than $at_once"; fi
waited=$(awk '$3 == 1' "$dir/samples" | wc -l)
if [ "$waited" -gt 0 ]; then pass "clients waited their turn ($waited sightings)"; else fail "no client was seen waiting"; fi
# A client B reached the gate after A if B's call began after a sample had
# seen A waiting; B must then not compute in any sample where A still
# waits. Connection ids alone do not give the order: the clients connect
# side by side. Prints the pairs so ordered, then those out of order.
cat "$dir"/out.* >"$dir/arrivals"
read -r ordered passed_by < <(awk 'FNR == NR { arrived[$1] = $2; next }
  $3 == 1 && (!($2 in seen_waiting) || $5 < seen_waiting[$2]) { seen_waiting[$2] = $5 }
  { state[$1, $2] = $3 == 1 ? "waits" : $4 == 1 ? "computes" : ""; samples[$1] }
  END {
    pairs = 0; n = 0
    for (a in seen_waiting) for (b in arrived) {
      if (arrived[b] <= seen_waiting[a]) continue
      pairs++
      for (s in samples)
        if (state[s, a] == "waits" && state[s, b] == "computes") {
          n++; print "  " b " computed while " a " waited (sample " s ")" > "/dev/stderr"
        }
    }
    print pairs, n
  }' "$dir/arrivals" "$dir/samples")
if [ "$ordered" -eq 0 ]; then
  fail "no sample saw a client waiting before a later one came, so the order was not checked"
else
  check_equal "no client computed while one that reached the gate before it waited ($ordered pairs)" "$passed_by" 0
fi
rise_mib=$(((peak_kib - before_kib) / 1024))
if [ "$rise_mib" -le $((budget_mib + margin_mib)) ]; then
  pass "peak memory rose by $rise_mib MiB, within the budget and the margin ($budget_mib + $margin_mib MiB)"
else
  fail "peak memory rose by $rise_mib MiB, more than $budget_mib + $margin_mib MiB"
fi
stop_private_server

start_private_server "$build" "$(id -un)" env ARGON2ID_UDF_MEMORY_BUDGET=lots
sql <"$REPO/sql/install.sql"
check_equal "with a malformed budget the server hashes" \
  "$(sql -N -e "SELECT LENGTH(argon2_password('pw'))")" 97
if grep -q "ARGON2ID_UDF_MEMORY_BUDGET='lots' is not a byte count" "$SERVER_DIR/error.log"; then
  pass "the malformed budget is reported in the error log"
else
  fail "no line about the malformed budget in the error log"
fi
stop_private_server
finish_checks "storm: all checks passed"
