#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The module under the limits of a container, with private servers in
# cgroups made under this test's own (cgroup v1, as root):
# - a 1 GiB memory limit on a parent cgroup, the server in a child: the
#   error log names the budget (a quarter of the limit), a storm of 150
#   clients looping the default hash for 8 s leaves the server alive with
#   every answer right and its peak within the budget and a margin, and a
#   hash of 1 GiB fails with error 1037, inserts nothing, and the next
#   hash works;
# - Docker's layout (the cgroup bind-mounted at the controller's root in
#   a mount namespace of its own): the limit is found, the same storm;
# - a budget above the limit: a hash the cgroup has no room for fails with
#   1037 instead of getting the server killed, one that fits runs;
# - 4 CPUs by affinity (taskset) and a CPU quota of 2: of 16 slow hashes,
#   12 and 14 wait at once, and the process list's State is put back once
#   a statement computes;
# - a budget of 2048 (no unit, below 1 MiB) is reported as malformed.
# Skips, saying why, where cgroup v1's memory or cpu controller cannot be
# used.
#
#   scripts/steps/test_containers.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
. "$REPO/scripts/lib/cgroups.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
ensure_packages "${SERVER_PACKAGES[@]}"

if ! cgroup_v1_usable memory || ! cgroup_v1_usable cpu; then
  skip "cgroup v1's memory and cpu controllers cannot be used here (as root)"
  exit 0
fi

limit=$((1024 * 1024 * 1024))
budget_mib=256
# What the server holds beside its budget's block memory at the peak of a
# storm of 150 connections, measured here: see the figures printed below.
margin_mib=96
make_temp_dir dir containers
PRIVATE_SERVER_OPTIONS=(--max-connections=200 --innodb-buffer-pool-size=64M)

kib_of() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$SERVER_PID/status"; }
alive() { kill -0 "$SERVER_PID" 2>/dev/null && mariadb-admin --no-defaults -S "$SOCKET" -u root ping >/dev/null 2>&1; }

# storm LABEL: 150 clients loop the default hash for 8 s; every answer is
# the string's length, the server lives, and its peak rises by no more
# than the budget and the margin.
storm() {
  local label=$1 i pids=() statements=$dir/storm.sql
  for i in $(seq 1 400); do echo "SELECT LENGTH(argon2_password('pw')) AS storm;"; done >"$statements"
  echo 5 >"/proc/$SERVER_PID/clear_refs"
  local before_kib
  before_kib=$(kib_of VmRSS)
  rm -f "$dir"/storm.out.*
  for i in $(seq 1 150); do
    timeout 8 mariadb --no-defaults -S "$SOCKET" -u root -N --unbuffered <"$statements" >"$dir/storm.out.$i" 2>&1 &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || true; done
  if alive; then pass "$label: the server lives through the storm"; else fail "$label: the server died (dmesg: $(dmesg 2>/dev/null | grep -c 'Killed process') kills)"; return; fi
  local answers wrong
  answers=$(cat "$dir"/storm.out.* | grep -c '^97$' || true)
  wrong=$(cat "$dir"/storm.out.* | grep -vc '^97$' || true)
  if [ "$answers" -gt 0 ] && [ "$wrong" -eq 0 ]; then
    pass "$label: $answers answers, each the right length"
  else
    fail "$label: $answers right answers, $wrong other lines: $(cat "$dir"/storm.out.* | grep -v '^97$' | sort | uniq -c | head -3)"
  fi
  local rise_mib=$((($(kib_of VmHWM) - before_kib) / 1024))
  if [ "$rise_mib" -le $((budget_mib + margin_mib)) ]; then
    pass "$label: peak memory rose by $rise_mib MiB, within the budget and the margin ($budget_mib + $margin_mib MiB)"
  else
    fail "$label: peak memory rose by $rise_mib MiB, more than $budget_mib + $margin_mib MiB"
  fi
}

logged() { grep -F "$1" "$SERVER_DIR/error.log" >/dev/null; }

echo "== a 1 GiB limit on a parent cgroup, the server in a child"
make_test_cgroup parent memory "argon2id-test-limit.$$"
echo "$limit" >"$parent/memory.limit_in_bytes"
make_test_cgroup child memory server "$parent"
in_cgroup_command "$child"
start_private_server "$build" "$(id -un)" "${IN_CGROUP[@]}"
sql <"$REPO/sql/install.sql"
sql -N -e "SELECT LENGTH(argon2_password('pw'))" >/dev/null
line="memory budget $budget_mib MiB (a quarter of the cgroup limit of 1024 MiB)"
if logged "$line"; then pass "the error log says: $(grep -F "$line" "$SERVER_DIR/error.log" | sed 's/.*argon2id_udf/argon2id_udf/')"; else fail "no '$line' in the error log: $(grep argon2id_udf "$SERVER_DIR/error.log")"; fi
storm "parent limit"
sql -e "CREATE DATABASE test; CREATE TABLE test.u (h VARCHAR(200))"
said=$(sql -e "INSERT INTO test.u VALUES (argon2_password('pw', NULL, NULL, 1048576, 1, 1))" 2>&1 || true)
case $said in
  *"ERROR 1037"*"more than the argon2id_udf memory budget of 268435456 bytes"*) pass "a 1 GiB hash fails with 1037 and names the budget" ;;
  *) fail "a 1 GiB hash: $said" ;;
esac
check_equal "it inserted nothing" "$(sql -N -e "SELECT COUNT(*) FROM test.u")" 0
check_equal "the next hash works" "$(sql -N -e "SELECT LENGTH(argon2_password('pw'))")" 97
stop_private_server

echo "== a budget above the limit: the cgroup's room decides"
start_private_server "$build" "$(id -un)" "${IN_CGROUP[@]}" env ARGON2ID_UDF_MEMORY_BUDGET=4G
sql <"$REPO/sql/install.sql"
said=$(sql -e "SELECT argon2_password('pw', NULL, NULL, 1024000, 1, 1)" 2>&1 || true)
case $said in
  *"ERROR 1037"*"memory cgroup is too near its limit of 1073741824 bytes"*) pass "a 1000 MiB hash in a 1 GiB cgroup fails with 1037" ;;
  *) fail "a 1000 MiB hash in a 1 GiB cgroup: $said" ;;
esac
if alive; then pass "the server lives"; else fail "the server died"; fi
check_equal "a 256 MiB hash runs" "$(sql -N -e "SELECT LENGTH(argon2_password('pw', NULL, NULL, 262144, 1, 1))")" 98
stop_private_server

echo "== Docker's layout: the cgroup at the controller's root in a mount namespace"
make_test_cgroup docker memory "argon2id-test-docker.$$"
echo "$limit" >"$docker/memory.limit_in_bytes"
start_private_server "$build" "$(id -un)" unshare --mount --propagation private \
  bash -c 'echo $$ >"$0/cgroup.procs" && mount --bind "$0" /sys/fs/cgroup/memory && exec "$@"' "$docker"
sql <"$REPO/sql/install.sql"
sql -N -e "SELECT LENGTH(argon2_password('pw'))" >/dev/null
if logged "$line"; then pass "the limit is found in Docker's layout"; else fail "no '$line' in the error log: $(grep argon2id_udf "$SERVER_DIR/error.log")"; fi
storm "Docker's layout"
stop_private_server

# slow_hashes LABEL CPUS: 16 clients start a slow hash at once; sampled
# every 20 ms, the most seen waiting at once is 16 - CPUS, and no
# statement that computes still shows the waiting State.
slow_hashes() {
  local label=$1 cpus=$2 i pids=() sample=0
  rm -f "$dir/samples"
  for i in $(seq 1 16); do
    sql -N -e "SELECT LENGTH(argon2_password('pw', NULL, NULL, 262144, 10, 1)) AS slow" >"$dir/slow.$i" 2>&1 &
    pids+=($!)
  done
  while kill -0 "${pids[@]}" 2>/dev/null; do
    sample=$((sample + 1))
    sql -N -e "SELECT $sample, state LIKE 'Waiting for a free CPU%', max_stage > 0
               FROM information_schema.PROCESSLIST
               WHERE info LIKE 'SELECT LENGTH(argon2_password(%' AND info LIKE '%AS slow'" >>"$dir/samples" || true
    sleep 0.02
  done
  for i in "${pids[@]}"; do wait "$i" || true; done
  check_equal "$label: every client got its string" "$(cat "$dir"/slow.* | sort | uniq -c | awk '{print $1 " " $2}')" "16 99"
  local most
  most=$(awk '$2 == 1 { n[$1]++ } END { m = 0; for (s in n) if (n[s] > m) m = n[s]; print m }' "$dir/samples")
  check_equal "$label: the most seen waiting at once" "$most" $((16 - cpus))
  check_equal "$label: statements that compute show their own State" \
    "$(awk '$2 == 1 && $3 == 1' "$dir/samples" | wc -l)" 0
}

online=$(nproc)
if [ "$online" -gt 4 ]; then
  cpus=$(python3 -c "
import os; print(','.join(str(c) for c in sorted(os.sched_getaffinity(0))[:4]))")
  echo "== 4 CPUs by affinity (taskset -c $cpus)"
  start_private_server "$build" "$(id -un)" taskset -c "$cpus"
  sql <"$REPO/sql/install.sql"
  sql -N -e "SELECT LENGTH(argon2_password('pw'))" >/dev/null
  if logged "argon2id_udf: 4 CPUs (affinity)"; then pass "the error log says 4 CPUs (affinity)"; else fail "the error log: $(grep argon2id_udf "$SERVER_DIR/error.log")"; fi
  slow_hashes "4 CPUs by affinity" 4
  stop_private_server
else
  skip "4 CPUs by affinity needs more than 4 CPUs (this machine has $online)"
fi

if [ "$online" -gt 2 ]; then
  echo "== a CPU quota of 2"
  make_test_cgroup quota cpu "argon2id-test-quota.$$"
  echo 100000 >"$quota/cpu.cfs_period_us"
  echo 200000 >"$quota/cpu.cfs_quota_us"
  in_cgroup_command "$quota"
  start_private_server "$build" "$(id -un)" "${IN_CGROUP[@]}"
  sql <"$REPO/sql/install.sql"
  sql -N -e "SELECT LENGTH(argon2_password('pw'))" >/dev/null
  if logged "argon2id_udf: 2 CPUs (CPU quota)"; then pass "the error log says 2 CPUs (CPU quota)"; else fail "the error log: $(grep argon2id_udf "$SERVER_DIR/error.log")"; fi
  slow_hashes "a CPU quota of 2" 2
  stop_private_server
fi

echo "== a budget of 2048: no unit, below 1 MiB"
start_private_server "$build" "$(id -un)" env ARGON2ID_UDF_MEMORY_BUDGET=2048
sql <"$REPO/sql/install.sql"
check_equal "with a budget of 2048 the server hashes" "$(sql -N -e "SELECT LENGTH(argon2_password('pw'))")" 97
if logged "ARGON2ID_UDF_MEMORY_BUDGET='2048' is not a byte count" && logged "memory budget" && ! logged "memory budget 2048"; then
  pass "2048 is reported as malformed and the default used: $(grep -F 'memory budget' "$SERVER_DIR/error.log" | sed 's/.*argon2id_udf/argon2id_udf/')"
else
  fail "the error log: $(grep argon2id_udf "$SERVER_DIR/error.log")"
fi
stop_private_server
finish_checks "containers: all checks passed"
