#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Measures the admission gate through a private server with the module
# from BUILD_DIR: storms of 15 and of GATE_CLIENTS (default 600) clients
# looping the default hash, and 20 logins alone and beside six loops of
# 1 GiB hashes, in alternating rounds (bench/gate_bench.cc). Reports only.
#
#   bench/measure_gate.sh [BUILD_DIR]   (default: build/)
#
# GATE_SECONDS (default 8) and GATE_ROUNDS (default 2) set each row's
# length and the rounds; about two minutes at the defaults.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
bench_build=$BENCH_BUILD_DIR
ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
configure "$bench_build" -DCMAKE_BUILD_TYPE=Release -DARGON2ID_UDF_BENCH=ON &&
  build_targets "$bench_build" argon2id_gate_bench
PRIVATE_SERVER_OPTIONS=(--max-connections=$((${GATE_CLIENTS:-600} + 50)))
start_private_server "$build" >/dev/null
sql <"$REPO/sql/install.sql"
grep 'argon2id_udf:' "$SERVER_DIR/error.log" || true
"$bench_build/bench/argon2id_gate_bench" "$SOCKET" "$SERVER_PID"
grep 'argon2id_udf:' "$SERVER_DIR/error.log" || true
