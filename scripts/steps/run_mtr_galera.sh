#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the three-node Galera suite in tests/mtr_galera: mysql-test-run
# starts the cluster on loopback from the shipped galera_3nodes
# configuration, and every node loads the module from the build directory.
#
#   scripts/steps/run_mtr_galera.sh [BUILD_DIR] [MTR_OPTIONS_OR_TEST_NAMES...]
#
# BUILD_DIR (default: build/ at the top of the repository) must hold
# argon2id_udf.so and, for the cluster load test, the program
# tests/load/argon2id_cluster_load_test (cmake -DARGON2ID_UDF_LOAD_TEST=ON).
# The rest goes to mysql-test-run.pl unchanged (test names, --record, ...).
# Without test names it runs every test but cluster_load.
# A test that mysql-test-run skips (no Galera library, no load program)
# fails the run: a cluster test that did not run has shown nothing. The
# var directory is a fresh temporary one, removed on exit; KEEP_VARDIR=1
# keeps it.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/mtr_suite.sh"

mtr_prepare_run mtr_galera "/usr/bin/argon2 /usr/bin/mariabackup /usr/bin/socat" "$@"
set -- "${MTR_ARGS[@]}"
build_dir=$MTR_BUILD_DIR
suite_dir=$MTR_SUITE_DIR

# Without test names, every test but cluster_load runs (the cluster load
# test has a script of its own, scripts/steps/run_cluster_load_test.sh, which
# builds its program); mysql-test-run also needs names for --record.
if ! mtr_has_test_names "$@"; then
  mapfile -t names < <(mtr_suite_tests "$suite_dir" cluster_load)
  set -- "$@" "${names[@]}"
fi

# cluster_load.test runs the cluster load program when the build
# directory has it.
load_program=$build_dir/tests/load/argon2id_cluster_load_test
if [ -x "$load_program" ]; then
  export CLUSTER_LOAD_PROGRAM=$load_program
fi

# Time limits in minutes, so that a test that hangs (a node that never
# joins, a computation the server cannot stop) fails with its name. The
# longest test, the state transfers, takes about half a minute here; the
# suite's limit stays below the ten minutes the test command allows the
# whole step. MTR_TESTCASE_TIMEOUT and MTR_SUITE_TIMEOUT change them (a
# longer CLUSTER_LOAD_SECONDS needs that).
status=0
run_mtr_suite "$suite_dir" "$build_dir" "${MTR_PARALLEL:-auto}" \
  "${MTR_TESTCASE_TIMEOUT:-5}" "${MTR_SUITE_TIMEOUT:-9}" "$@" || status=$?
if grep -q '\[ skipped \]' "$MTR_OUTPUT"; then
  echo "run_mtr_galera.sh: tests were skipped" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
