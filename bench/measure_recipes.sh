#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Measures the recipes page's figures on this machine: the column-hashing
# procedure of docs/recipes.md at the default costs, on a sample of plaintext
# rows, at each p and number of parallel sessions below, with the million-row
# time extrapolated from the measured rate; then the cost chooser's call as
# the page shows it. Measures only, never fails on a figure.
#   bash bench/measure_recipes.sh [BUILD_DIR]
#   RECIPES_ROWS     rows in each sample (default 2000)
#   RECIPES_RUNS     "p:sessions" pairs (default "1:1 1:4 1:8 4:1 4:4")
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
. "$REPO/scripts/lib/doc_blocks.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
page=$REPO/docs/recipes.md
rows=${RECIPES_ROWS:-2000}
runs=${RECIPES_RUNS:-1:1 1:4 1:8 4:1 4:4}

start_private_server "$build"
sql <"$REPO/sql/install.sql"
sql -e "CREATE DATABASE recipes"
for name in schema hash-procedure chooser-procedure; do
  doc_block "$page" "$name" | sql recipes
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-), $(nproc) cores"
printf '%3s %9s %6s %9s %8s %22s %12s\n' p sessions rows seconds rows/s "1e6 rows (extrapolated)" "load before"
for run in $runs; do
  p=${run%%:*} sessions=${run##*:}
  sql recipes -e "DELETE FROM users;
    UPDATE password_policy SET m = 65536, t = 3, p = $p;
    INSERT INTO users (id, name, password_scheme, plain_password)
      SELECT seq, CONCAT('user-', seq), 'plain', CONCAT('password of user ', seq) FROM seq_1_to_$rows;"
  load=$(cut -d' ' -f1 /proc/loadavg)
  begin=$(date +%s.%N)
  pids=()
  for ((k = 0; k < sessions; k++)); do
    sql recipes -e "CALL hash_passwords(1000, $sessions, $k)" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  left=$(sql -N recipes -e "SELECT COUNT(*) FROM users WHERE password_scheme <> 'argon2id'")
  [ "$left" -eq 0 ] || { echo "$left rows were not hashed"; exit 1; }
  awk -v p="$p" -v s="$sessions" -v n="$rows" -v b="$begin" -v e="$end" -v l="$load" 'BEGIN {
    secs = e - b; rate = n / secs
    printf "%3d %9d %6d %9.1f %8.1f %20.1f h %12s\n", p, s, n, secs, rate, 1e6 / rate / 3600, l }'
done

echo
echo "chooser: $(doc_block "$page" chooser-call)"
doc_block "$page" chooser-call | sql --table recipes
