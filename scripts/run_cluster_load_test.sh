#!/usr/bin/env bash
# Cluster load test: builds the module and the cluster load program, then
# runs tests/mtr_galera's cluster_load test, in which mysql-test-run starts
# three Galera nodes on loopback and the program drives 8 clients through
# them for 20 seconds (CLUSTER_LOAD_CLIENTS, CLUSTER_LOAD_SECONDS).
#   BUILD_DIR  build directory (default build-load, shared with the load test)
# Installs what it needs with apt-get when it is missing.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-load}
. "$repo/scripts/packages.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}" \
  "${GALERA_PACKAGES[@]}" mariadb-test argon2 || exit 1

echo "== building in $build"
cmake -S "$repo" -B "$build" -DARGON2ID_UDF_LOAD_TEST=ON -DARGON2ID_UDF_TESTS=OFF \
  >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target argon2id_udf argon2id_cluster_load_test \
  >/dev/null || exit 1

exec bash "$repo/scripts/run_mtr_galera.sh" "$build" cluster_load
