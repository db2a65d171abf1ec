#!/usr/bin/env bash
# Benchmarks: builds the module and the benchmark programs in Release, runs
# the in-process comparison, then starts a private server with the freshly
# built module, registers the functions and runs the latency and throughput
# benchmark against it over its Unix socket. Prints tables of medians and
# ratios; measures only, never fails on a figure.
#   BENCH_REPS   repetitions of the interleaved latency cases (default 21)
#   BENCH_CALLS  calls per throughput row, shared by its clients (default 48)
#   BUILD_DIR    build directory (default build-bench)
# About two minutes on two cores. Installs what it needs with apt-get when
# it is missing.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
. "$repo/scripts/packages.sh"
. "$repo/scripts/private_server.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}"

echo "== building (Release) in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DARGON2ID_UDF_BENCH=ON -DARGON2ID_UDF_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target argon2id_udf argon2id_inprocess_bench argon2id_server_bench >/dev/null
build=$(cd "$build" && pwd)

"$build/bench/argon2id_inprocess_bench"

start_private_server "$build"
sql <"$repo/sql/install.sql"
"$build/bench/argon2id_server_bench" "$SOCKET" "$(cat "$SERVER_DIR/mysqld.pid")"
