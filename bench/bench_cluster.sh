#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Logins a second through HAProxy against the number of Galera nodes in
# rotation, for three sets of costs, and login latency against clients per
# core: the three pinned nodes of scripts/lib/balanced_cluster.sh, the
# nodes taken out of rotation and put back through HAProxy's admin socket,
# and tests/load/balanced_load_test.cc logging in (no sign-ups) with the
# same clients per core in every row. The rows of one round are run one
# after another and the rounds repeated, so that the rows of a round share
# the machine's load; each figure is the mean of the rounds. Prints tables
# and draws logins/s against nodes into BENCH_CLUSTER_PLOT (default
# $BENCH_BUILD_DIR/cluster_logins.png) with gnuplot. Measures only, never
# judges or fails on a figure.
#   BENCH_ROUNDS            rounds (default 2)
#   BENCH_SECONDS           seconds measured in each row (default 10)
#   BENCH_CLIENTS_PER_CORE  clients per CPU of the nodes in rotation in the
#                           rows against nodes (default 2)
#   BENCH_BUILD_DIR         build directory (default build-bench)
# About ten minutes on 15 cores. Installs what it needs with apt-get when
# it is missing.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/balanced_cluster.sh"
build=$BENCH_BUILD_DIR
rounds=${BENCH_ROUNDS:-2}
seconds=${BENCH_SECONDS:-10}
per_core=${BENCH_CLIENTS_PER_CORE:-2}
plot=${BENCH_CLUSTER_PLOT:-$build/cluster_logins.png}
# The module's defaults, OWASP's smallest Argon2id choice (19 MiB, t = 2)
# and RFC 9106's second choice (64 MiB, t = 3, p = 4).
cost_sets=("65536,3,1" "19456,2,1" "65536,3,4")

ensure_packages gnuplot-nox
build_balanced_load_test "$build" -DCMAKE_BUILD_TYPE=Release
build=$(absolute_dir "$build")
program=$BALANCED_LOAD_PROGRAM

start_balanced_cluster "$build"
cores_per_node=$(tr ',' '\n' <<<"${NODE_CPUS[1]}" | wc -l)
[ -z "$CLUSTER_CPUS_SHARED" ] || echo "the nodes share their CPUs: more nodes add no CPU here"

# in_rotation N: nodes 1..N take connections, the others are in maintenance.
in_rotation() {
  local node
  for node in 1 2 3; do
    if [ "$node" -le "$1" ]; then
      balancer_command "enable server logins/node$node" >/dev/null
      wait_for_balancer_state "$node" UP 10 || die "node $node does not come back"
    else
      balancer_command "disable server logins/node$node" >/dev/null
    fi
  done
}

# measure COSTS CLIENTS: one row; prints "rate p50_ms p99_ms".
measure() {
  local costs=$1 clients=$2 out=$CLUSTER_DIR/row.out
  node_sql 1 test -e "DELETE FROM balanced_users"
  rm -f "$out"
  {
    # Wait until every client has its user, then measure.
    while ! grep -q ready "$out" 2>/dev/null; do sleep 0.2; done
    echo "phase warm-up"
    sleep 2
    echo "phase measured"
    sleep "$seconds"
    echo stop
  } | BALANCED_LOAD_CLIENTS=$clients BALANCED_LOAD_COSTS=$costs BALANCED_LOAD_SIGN_UPS=0 \
    BALANCED_LOAD_PASSWORD=$CLUSTER_APP_PASSWORD "$program" "$BALANCER" "$BALANCER" \
    >"$out" 2>/dev/null || { cat "$out" >&2; die "the load program failed"; }
  sed -n 's/^phase=measured .*rate=\([0-9.]*\) p50_ms=\([0-9]*\) p99_ms=\([0-9]*\).*/\1 \2 \3/p' "$out"
}

# The mean of each column over the lines given on stdin.
mean_columns() {
  awk '{for (i = 1; i <= NF; i++) sum[i] += $i; n++}
       END {for (i = 1; i <= NF; i++) printf "%.1f%s", sum[i] / n, i < NF ? " " : "\n"}'
}

results=$CLUSTER_DIR/results
: >"$results"
echo "== logins/s against nodes ($per_core clients per core, $cores_per_node cores a node, $rounds rounds of $seconds s)"
for round in $(seq 1 "$rounds"); do
  for costs in "${cost_sets[@]}"; do
    for nodes in 1 2 3; do
      in_rotation "$nodes"
      echo "$costs $nodes $(measure "$costs" $((nodes * cores_per_node * per_core)))" | tee -a "$results"
    done
  done
done
in_rotation 3

echo "== p99 latency against clients per core (default costs, one node and three)"
latency=$CLUSTER_DIR/latency
: >"$latency"
for round in $(seq 1 "$rounds"); do
  for nodes in 1 3; do
    in_rotation "$nodes"
    for clients_per_core in 1 2 4 8; do
      echo "$nodes $clients_per_core $(measure 65536,3,1 $((nodes * cores_per_node * clients_per_core)))" |
        tee -a "$latency"
    done
  done
done
in_rotation 3

echo
echo "logins/s (mean of $rounds rounds), per core = per node / $cores_per_node"
printf '%-12s %6s %10s %10s %10s %8s %8s %9s\n' costs nodes logins/s per-node per-core p50_ms p99_ms vs-1-node
plot_data=$build/cluster_logins.dat
: >"$plot_data"
for costs in "${cost_sets[@]}"; do
  one=
  for nodes in 1 2 3; do
    read -r rate p50 p99 < <(awk -v c="$costs" -v n="$nodes" '$1 == c && $2 == n {print $3, $4, $5}' \
      "$results" | mean_columns)
    [ -n "$one" ] || one=$rate
    printf '%-12s %6d %10.1f %10.1f %10.2f %8.0f %8.0f %9.2f\n' "$costs" "$nodes" "$rate" \
      "$(echo "$rate / $nodes" | bc -l)" "$(echo "$rate / $nodes / $cores_per_node" | bc -l)" \
      "$p50" "$p99" "$(echo "$rate / $one" | bc -l)"
    echo "$costs $nodes $rate" >>"$plot_data"
  done
done
echo
echo "latency at m=65536,t=3,p=1 (mean of $rounds rounds)"
printf '%6s %16s %10s %8s %8s\n' nodes clients/core logins/s p50_ms p99_ms
for nodes in 1 3; do
  for clients_per_core in 1 2 4 8; do
    read -r rate p50 p99 < <(awk -v n="$nodes" -v k="$clients_per_core" '$1 == n && $2 == k {print $3, $4, $5}' \
      "$latency" | mean_columns)
    printf '%6d %16d %10.1f %8.0f %8.0f\n' "$nodes" "$clients_per_core" "$rate" "$p50" "$p99"
  done
done

gnuplot <<EOF
set terminal pngcairo size 800,500 noenhanced
set output '$plot'
set title "Logins per second through HAProxy against Galera nodes in rotation\\n($cores_per_node pinned cores a node, $per_core clients per core, all nodes on one machine)"
set xlabel 'nodes in rotation'
set ylabel 'logins/s (log scale)'
set xtics 1
set xrange [0.8:3.2]
set logscale y
set yrange [50:2000]
set key right bottom
set grid
plot for [costs in "${cost_sets[*]}"] '$plot_data' using (strcol(1) eq costs ? \$2 : 1/0):3 \
     with linespoints title 'm,t,p = '.costs
EOF
echo "plot: $plot"
