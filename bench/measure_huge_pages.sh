#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# What reserved huge pages gain inside the server: starts a private server
# with the module from BUILD_DIR (default build-bench) and, in interleaved
# rounds, times default hashes (m=64 MiB, t=3, p=1) with 2 MiB pages
# reserved (vm.nr_hugepages raised by HUGE_PAGES, default 64) and without
# them. Each round unloads the module (DROP FUNCTION), which empties its
# pool, sets the reservation, registers the functions again and times, in
# one session, the first hash (a fresh region: its page faults included)
# and HASHES more (default 9; the region reused from the pool). Prints the
# medians in ms and their ratios. Needs root; puts vm.nr_hugepages back on
# exit. ROUNDS sets the rounds (default 7).
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BENCH_BUILD_DIR}")
rounds=${ROUNDS:-7}
pages=${HUGE_PAGES:-64}
hashes=${HASHES:-9}

setting=$HUGE_PAGES_SETTING
keep_huge_pages_setting
before=$HUGE_PAGES_BEFORE
start_private_server "$build"
make_temp_dir work huge-pages
results=$work/results

# One session: the first hash, then the others; prints "first reused..." in ms.
time_hashes() {
  {
    for _ in $(seq 0 "$hashes"); do
      echo "SET @t = NOW(6); DO argon2_password('huge pages');"
      echo "SELECT TIMESTAMPDIFF(MICROSECOND, @t, NOW(6)) / 1000;"
    done
  } | sql -N | tr '\n' ' '
}

for round in $(seq 1 "$rounds"); do
  for mode in small huge; do
    sql <"$REPO/sql/uninstall.sql"
    if [ "$mode" = huge ]; then echo $((before + pages)) >"$setting"; else echo "$before" >"$setting"; fi
    sql <"$REPO/sql/install.sql"
    echo "$mode $(time_hashes)" >>"$results"
  done
done
sql <"$REPO/sql/uninstall.sql"

# Medians of the first hash and of all the reused ones, by mode.
awk '
  function median(list, n,   sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && sorted[j-1] > sorted[j]; j--) {
      t = sorted[j]; sorted[j] = sorted[j-1]; sorted[j-1] = t }
    return n % 2 ? sorted[(n+1)/2] : (sorted[n/2] + sorted[n/2+1]) / 2
  }
  { mode = $1; first[mode, ++nf[mode]] = $2
    for (i = 3; i <= NF; i++) reused[mode, ++nr[mode]] = $i }
  END {
    for (m in nf) {
      delete f; delete r
      for (i = 1; i <= nf[m]; i++) f[i] = first[m, i]
      for (i = 1; i <= nr[m]; i++) r[i] = reused[m, i]
      mf[m] = median(f, nf[m]); mr[m] = median(r, nr[m])
    }
    printf "%-28s %12s %12s %8s\n", "default hash in the server", "4 KiB pages", "2 MiB pages", "ratio"
    printf "%-28s %12.1f %12.1f %8.3f\n", "first (fresh region)", mf["small"], mf["huge"], mf["huge"] / mf["small"]
    printf "%-28s %12.1f %12.1f %8.3f\n", "reused from the pool", mr["small"], mr["huge"], mr["huge"] / mr["small"]
  }' "$results"
echo "($rounds rounds interleaved, $pages huge pages reserved in the second column, $hashes reused hashes a round; ms, medians)"
