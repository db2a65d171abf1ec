#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Logins on asynchronous replicas, sign-ups on the primary: a primary and
# two replicas (cluster/primary.cnf, cluster/replica.cnf; row-based, GTID)
# behind HAProxy (cluster/haproxy-replicas.cfg), each pinned to its own
# CPUs. 30 clients sign up through the sign-ups listener and log in
# through the logins listener, each login after a sign-up waiting on its
# replica for the primary's position (tests/load/balanced_load_test.cc,
# BALANCED_LOAD_GTID_WAIT); replica 2 is killed with SIGKILL meanwhile.
# Checks: no wrong login, no operation failing again after one retry, the
# killed replica out of rotation, and every sign-up on the primary and on
# the surviving replica with the same string, verifying there. Prints the
# login rates with two replicas and with one. About a minute and a half.
#   LOAD_BUILD_DIR  build directory (default build-load)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/balanced_cluster.sh"

build_balanced_load_test "$LOAD_BUILD_DIR"
program=$BALANCED_LOAD_PROGRAM

start_replicated_servers "$LOAD_BUILD_DIR"
port=$CLUSTER_CLIENT_PORT
check_equal "the replicas got the functions through the binary log" \
  "$(node_sql 3 -N -B -e "SELECT COUNT(*) FROM mysql.func WHERE name LIKE 'argon2%'")" 2

BALANCED_LOAD_CLIENTS=30 BALANCED_LOAD_GTID_WAIT=1 \
  start_balanced_load "$program" "$SIGN_UP_BALANCER" "$BALANCER"

say phase warm-up
sleep 3
say phase two-replicas
sleep 15
say phase replica-2-killed
kill_node 2
wait_for_balancer_state 2 DOWN 10 && pass "the killed replica leaves the rotation" ||
  fail "the killed replica is still $(balancer_state 2)"
sleep 3
say phase one-replica
sleep 15
say stop
say check "${NODE_ADDRESS[1]}:$port"
say check "${NODE_ADDRESS[3]}:$port"
exec {BALANCED_LOAD_CONTROL}>&-
load_status=0
wait "$load_pid" || load_status=$?
cat "$CLUSTER_DIR/load.err" "$CLUSTER_DIR/load.out"
[ "$load_status" -eq 0 ] &&
  pass "no wrong login, no second failure in a row, every sign-up on the primary and replica 3" ||
  fail "the load program found faults (status $load_status)"
# The primary is the logins' backup: while a replica was up it took none.
check_equal "logins never went to the primary" "$(balancer_field 1 stot)" 0
grep '^phase=' "$CLUSTER_DIR/load.out" | sed -n 's/^phase=\(two-replicas\|one-replica\) .*rate=\([0-9.]*\).*/logins\/s, \1: \2/p'
finish_checks "replica logins test passed"
