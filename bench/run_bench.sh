#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Benchmarks: builds the module and the benchmark programs in Release, runs
# the in-process comparison (with each form of G the CPU runs against
# libsodium on memory faulted in beforehand) and the portable form of G
# against libargon2 (memory faulted in for both), then starts a private
# server with the freshly built module, registers the functions and runs
# the latency and throughput benchmark against it over its Unix socket (1
# to 15 clients, each row beside libsodium in as many threads and
# processes, and libsodium as shipped and with its memory faulted in), and
# storms of up to 10 clients per CPU at p=1 and p=4.
# Prints tables of medians and ratios, the server's memory after the rows,
# after a wait without hashes and one hash then, and after DROP FUNCTION
# unloads the module, and a summary of the ratios; measures only, never
# judges or fails on a figure. Draws the throughput against clients (the
# server, libsodium as threads and as processes) into BENCH_PLOT (default
# $BENCH_BUILD_DIR/throughput.png) with gnuplot.
#   BENCH_REPS   repetitions of the interleaved latency cases (default 21)
#   BENCH_CALLS  calls per throughput row, shared by its clients (default 120)
#   BENCH_IDLE_SECONDS  the wait after the throughput rows (default 60)
#   BENCH_HUGE_PAGES  reserve this many more 2 MiB huge pages
#                (vm.nr_hugepages, as root) for the run, so that fresh
#                regions come from them, and put the setting back after
#   BENCH_BUILD_DIR  build directory (default build-bench)
# How long it runs: docs/performance.md. Installs what it needs with
# apt-get when it is missing.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$BENCH_BUILD_DIR

# Reserved huge pages for the run (BENCH_HUGE_PAGES), given back on exit.
reserve_huge_pages() {
  keep_huge_pages_setting
  echo $((HUGE_PAGES_BEFORE + $1)) >"$HUGE_PAGES_SETTING"
  echo "== huge pages reserved: $(cat "$HUGE_PAGES_SETTING") (was $HUGE_PAGES_BEFORE; put back on exit)"
}

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}" gnuplot-nox

echo "== building (Release) in $build"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DARGON2ID_UDF_BENCH=ON -DARGON2ID_UDF_TESTS=OFF
build_targets "$build" argon2id_udf argon2id_inprocess_bench argon2id_portable_bench \
  argon2id_server_bench
build=$(absolute_dir "$build")

if [ -n "${BENCH_HUGE_PAGES:-}" ]; then
  reserve_huge_pages "$BENCH_HUGE_PAGES"
fi

"$build/bench/argon2id_inprocess_bench"
"$build/bench/argon2id_portable_bench"

# The storm rows open up to 10 connections per CPU at once.
PRIVATE_SERVER_OPTIONS=(--max-connections=$((10 * $(nproc) + 50)))
start_private_server "$build"
sql <"$REPO/sql/install.sql"
plot_data=$build/throughput.dat
plot=${BENCH_PLOT:-$build/throughput.png}
BENCH_PLOT_DATA=$plot_data \
  "$build/bench/argon2id_server_bench" "$SOCKET" "$SERVER_PID"

gnuplot <<EOF
set terminal pngcairo size 800,500 noenhanced
set output '$plot'
set title 'Argon2id at m=64 MiB, t=3, p=1: hashes per second against concurrent clients'
set xlabel 'clients (threads, processes)'
set ylabel 'hashes/s'
set logscale x 2
set key left top
set grid
plot '$plot_data' using 1:2 with linespoints title 'argon2_password, one server', \\
     '' using 1:4 with linespoints title 'libsodium, separate processes', \\
     '' using 1:3 with linespoints title 'libsodium, threads of one process'
EOF
echo "throughput plot: $plot"
