#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# A Galera cluster behind HAProxy losing nodes under load: three nodes, each
# pinned to its own third of the CPUs, HAProxy in front with the check that
# computes (cluster/). First the check: a node whose functions are dropped
# leaves the rotation and comes back once they are registered again, and
# what a check costs. Then 45 clients sign up and log in through HAProxy
# (tests/load/balanced_load_test.cc) while node 1 is killed with SIGKILL,
# and later node 2 is shut down cleanly and rejoins (before that, a storm of
# 150 clients logging in at once, to print each node's peak memory). Checks:
#   - no login answers wrong, and no operation fails again after one retry
#     on a new connection (the program's own checks);
#   - every sign-up the clients were told had committed is on nodes 2 and
#     3 afterwards, the same string on both, and verifies there;
#   - the killed node leaves the rotation, and the clients did lose
#     connections (so the retries above were exercised);
#   - logins a second with two nodes against three. The target is at least
#     2/3 x 0.8 of the rate before; the machine is shared, so the step
#     prints the ratio against the target and fails only below half of it.
#     With fewer than three CPUs the nodes share them, the loss of one frees
#     its CPUs for the others, and the ratio is only printed.
# Prints the measurements (failover time, rates, latencies, each node's
# peak memory). About three minutes. Everything it starts is stopped on
# every way out.
#   LOAD_BUILD_DIR         build directory (default build-load)
#   BALANCED_LOAD_CLIENTS  clients (default 45)
#   PHASE_SECONDS          seconds of each measured phase (default 20)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/balanced_cluster.sh"

build_balanced_load_test "$LOAD_BUILD_DIR"
program=$BALANCED_LOAD_PROGRAM
phase_seconds=${PHASE_SECONDS:-20}

start_balanced_cluster "$LOAD_BUILD_DIR"
port=$CLUSTER_CLIENT_PORT

echo "== the health check"
# Cost of one check, run here as HAProxy runs it.
TIMEFORMAT='%R %U %S'
timing=$( { time (for i in $(seq 1 20); do
  "$REPO/cluster/argon2-health-check.sh" - - "${NODE_ADDRESS[1]}" "$port" || exit 1
done) >/dev/null; } 2>&1) && pass "the check passes on a synced node with the functions" ||
  fail "the check fails on a healthy node"
read -r real user system <<<"$timing"
echo "one check: $(echo "$real * 50" | bc -l | xargs printf '%.1f') ms, of which" \
  "$(echo "($user + $system) * 50" | bc -l | xargs printf '%.1f') ms of CPU (the client and its shell)"

# DROP FUNCTION of a loadable function is not replicated: only node 3 loses them.
node_sql 3 <"$REPO/sql/uninstall.sql"
started=$(date +%s%N)
if wait_for_balancer_state 3 DOWN 5; then
  pass "node 3 without the functions leaves the rotation" \
    "($((($(date +%s%N) - started) / 1000000)) ms)"
else
  fail "node 3 without the functions is still $(balancer_state 3)"
fi
check_equal "nodes 1 and 2 keep the functions" \
  "$(node_sql 2 -N -B -e "SELECT COUNT(*) FROM mysql.func WHERE name LIKE 'argon2%'")" 2
seen=$(for i in $(seq 1 9); do
  mariadb --no-defaults -h "${BALANCER%:*}" -P "${BALANCER#*:}" -u argon2_app \
    -p"$CLUSTER_APP_PASSWORD" -N -B -e "SELECT @@wsrep_node_name" test
done | sort -u | tr '\n' ' ')
check_equal "new connections reach only the nodes that can compute" "$seen" "node1 node2 "
node_sql 3 <"$REPO/sql/install.sql"
wait_for_balancer_state 3 UP 5 && pass "registered again, node 3 is back in rotation" ||
  fail "node 3 is still $(balancer_state 3) after the functions were registered again"

# peak_memory N: node N's peak resident memory so far.
peak_memory() { awk '/^VmHWM/ {printf "%d MiB", $2 / 1024}' "/proc/${NODE_PIDS[$1]}/status"; }

echo "== a storm of 150 clients logging in at once through HAProxy, for 6 s"
for node in 1 2 3; do echo "node $node peak memory before: $(peak_memory "$node")"; done
{
  while ! grep -q ready "$CLUSTER_DIR/storm.out" 2>/dev/null; do sleep 0.2; done
  sleep 6
  echo stop
} | BALANCED_LOAD_CLIENTS=150 BALANCED_LOAD_SIGN_UPS=0 BALANCED_LOAD_PASSWORD=$CLUSTER_APP_PASSWORD \
  "$program" "$BALANCER" "$BALANCER" >"$CLUSTER_DIR/storm.out" 2>&1 &&
  pass "the storm's logins all answered right" || fail "the storm: $(grep FAIL "$CLUSTER_DIR/storm.out" | head -3)"
grep '^phase=start' "$CLUSTER_DIR/storm.out" | sed 's/^phase=start /storm: /'
for node in 1 2 3; do
  echo "node $node peak memory after: $(peak_memory "$node") ($(tr ',' '\n' <<<"${NODE_CPUS[node]}" | wc -l) CPUs:" \
    "at most $(($(tr ',' '\n' <<<"${NODE_CPUS[node]}" | wc -l) * 64)) MiB of default hashes at once)"
done
node_sql 1 test -e "DELETE FROM balanced_users"

echo "== ${BALANCED_LOAD_CLIENTS:-45} clients through HAProxy"
start_balanced_load "$program" "$BALANCER" "$BALANCER"

# Each measured phase begins once the clients have settled on the nodes in
# rotation (a few seconds after a change).
say phase warm-up
sleep 3
say phase three-nodes
# nodes_down_count FIRST: how often HAProxy took nodes FIRST..3 out.
nodes_down_count() {
  local node sum=0
  for ((node = $1; node <= CLUSTER_NODES; node++)); do sum=$((sum + $(balancer_field "$node" chkdown))); done
  echo "$sum"
}
downs_before=$(nodes_down_count 1)
sleep "$phase_seconds"
check_equal "nodes busy with logins stay in rotation (times a node went down)" \
  "$(nodes_down_count 1)" "$downs_before"
say phase node-1-killed
started=$(date +%s%N)
kill_node 1
if wait_for_balancer_state 1 DOWN 10; then
  failover_ms=$((($(date +%s%N) - started) / 1000000))
  pass "the killed node leaves the rotation (${failover_ms} ms after SIGKILL)"
else
  fail "the killed node is still $(balancer_state 1) 10 s after SIGKILL"
fi
# Until the others evict it (evs.suspect_timeout, 5 s by default), the
# cluster commits nothing and a login's read waits (wsrep_sync_wait).
for i in $(seq 1 300); do
  [ "$(node_sql 2 -N -B -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2)" = 2 ] && break
  sleep 0.1
done
echo "the cluster evicted the killed node $((($(date +%s%N) - started) / 1000000)) ms after SIGKILL"
sleep 2
say phase two-nodes
downs_before=$(nodes_down_count 2)
sleep "$phase_seconds"
check_equal "the two nodes left, busier, stay in rotation (times one went down)" \
  "$(nodes_down_count 2)" "$downs_before"
say phase node-2-stopping
stop_node 2
wait_for_balancer_state 2 DOWN 10 || fail "the stopped node is still $(balancer_state 2)"
sleep 3
say phase one-node
sleep 5
say phase node-2-rejoining
# The node must not hold the control pipe open: the program reads it to its end.
start_node 2 {BALANCED_LOAD_CONTROL}>&- && pass "node 2 rejoins (by $(grep -q 'IST received' "$(node_dir 2)/error.log" && echo IST || echo SST))" ||
  fail "node 2 does not rejoin"
wait_for_balancer_state 2 UP 10 || fail "the rejoined node is still $(balancer_state 2)"
say phase rejoined
sleep 5
say stop
say check "${NODE_ADDRESS[2]}:$port"
say check "${NODE_ADDRESS[3]}:$port"
exec {BALANCED_LOAD_CONTROL}>&-
load_status=0
wait "$load_pid" || load_status=$?
cat "$CLUSTER_DIR/load.err" "$CLUSTER_DIR/load.out"
[ "$load_status" -eq 0 ] && pass "no wrong login, no second failure in a row, every sign-up on nodes 2 and 3" ||
  fail "the load program found faults (status $load_status)"

field() { sed -n "s/^phase=$1 .*$2=\([0-9.]*\).*/\1/p" "$CLUSTER_DIR/load.out"; }
lost=$(field node-1-killed lost)
[ "${lost:-0}" -gt 0 ] && pass "clients lost connections to the killed node ($lost) and retried" ||
  fail "no client lost a connection when node 1 was killed: the kill exercised nothing"
before=$(field three-nodes rate) after=$(field two-nodes rate)
if [ -n "$before" ] && [ -n "$after" ] && [ "$(echo "$before > 0" | bc)" = 1 ]; then
  ratio=$(echo "$after / $before" | bc -l)
  target=$(echo "2 / 3 * 0.8" | bc -l)
  printf 'logins/s: three nodes %s, two nodes %s: ratio %.2f (target >= %.2f)\n' \
    "$before" "$after" "$ratio" "$target"
  if [ -n "$CLUSTER_CPUS_SHARED" ]; then
    echo "the nodes share their CPUs here: the ratio is not judged"
  elif [ "$(echo "$ratio < $target / 2" | bc)" = 1 ]; then
    fail "two nodes made less than half the target share of three nodes' logins"
  else
    pass "two nodes keep at least half the target share of the logins (noisy shared machine)"
  fi
else
  fail "no login rates were measured"
fi
for node in 2 3; do echo "node $node peak memory: $(peak_memory "$node") on CPUs ${NODE_CPUS[node]}"; done
finish_checks "balanced cluster test passed"
