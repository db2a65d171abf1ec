#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Cluster load test: builds the module and the cluster load program, then
# runs tests/mtr_galera's cluster_load test, in which mysql-test-run starts
# three Galera nodes on loopback and the program drives 8 clients through
# them for 20 seconds (CLUSTER_LOAD_CLIENTS, CLUSTER_LOAD_SECONDS).
#   LOAD_BUILD_DIR  build directory (default build-load, shared with the
#                   load test)
# Installs what it needs with apt-get when it is missing.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}" \
  "${GALERA_PACKAGES[@]}" mariadb-test argon2

echo "== building in $LOAD_BUILD_DIR"
configure "$LOAD_BUILD_DIR" -DARGON2ID_UDF_LOAD_TEST=ON -DARGON2ID_UDF_TESTS=OFF
build_targets "$LOAD_BUILD_DIR" argon2id_udf argon2id_cluster_load_test

exec bash "$REPO/scripts/steps/run_mtr_galera.sh" "$LOAD_BUILD_DIR" cluster_load
