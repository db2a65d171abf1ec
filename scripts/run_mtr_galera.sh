#!/bin/sh
# Runs the three-node Galera suite in tests/mtr_galera: mysql-test-run
# starts the cluster on loopback from the shipped galera_3nodes
# configuration, and every node loads the module from the build directory.
#
#   scripts/run_mtr_galera.sh [BUILD_DIR] [MTR_OPTIONS_OR_TEST_NAMES...]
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
set -eu

repo_root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$repo_root/build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build_dir=$1
  shift
fi
build_dir=$(cd "$build_dir" && pwd)
suite_dir=$repo_root/tests/mtr_galera
. "$repo_root/scripts/mtr_framework.sh"
mtr_dir=$(mtr_framework_dir)

for need in "$build_dir/argon2id_udf.so" "$mtr_dir/mysql-test-run.pl" \
    /usr/bin/argon2 /usr/bin/mariabackup /usr/bin/socat; do
  if [ ! -e "$need" ]; then
    echo "run_mtr_galera.sh: $need not found" >&2
    exit 2
  fi
done

# Without test names, every test but cluster_load runs (the cluster load
# test has a script of its own, scripts/run_cluster_load_test.sh, which
# builds its program); mysql-test-run also needs names for --record.
names=no
for arg in "$@"; do
  case $arg in
    -*) ;;
    *) names=yes ;;
  esac
done
if [ "$names" = no ]; then
  for test_file in "$suite_dir"/t/*.test; do
    name=$(basename "$test_file" .test)
    [ "$name" = cluster_load ] || set -- "$@" "$name"
  done
fi

# mysql-test-run empties its var directory when it starts, so its output
# is kept beside it. It also splits --suite on '-', so the suite is given
# through a link whose path has none (clones are often in such paths).
work_dir=$(mktemp -d "${TMPDIR:-/tmp}/argon2idgalera.XXXXXX")
vardir=$work_dir/var
ln -s "$suite_dir" "$work_dir/mtr_galera"
cleanup() {
  if [ "${KEEP_VARDIR:-0}" = 1 ]; then
    echo "run_mtr_galera.sh: var directory kept in $vardir" >&2
  else
    rm -rf "$work_dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# cluster_load.test runs the cluster load program when the build
# directory has it.
load_program=$build_dir/tests/load/argon2id_cluster_load_test
if [ -x "$load_program" ]; then
  CLUSTER_LOAD_PROGRAM=$load_program
  export CLUSTER_LOAD_PROGRAM
fi

# Time limits in minutes, so that a test that hangs (a node that never
# joins, a computation the server cannot stop) fails with its name. The
# longest test, the state transfers, takes about half a minute here; the
# suite's limit stays below the ten minutes the test command allows the
# whole step. MTR_TESTCASE_TIMEOUT and MTR_SUITE_TIMEOUT change them (a
# longer CLUSTER_LOAD_SECONDS needs that).
testcase_timeout=${MTR_TESTCASE_TIMEOUT:-5}
suite_timeout=${MTR_SUITE_TIMEOUT:-9}

(
  status=0
  cd "$mtr_dir" &&
  perl mysql-test-run.pl \
    --suite="$work_dir/mtr_galera" \
    --mysqld=--plugin-dir="$build_dir" \
    --vardir="$vardir" \
    --parallel="${MTR_PARALLEL:-auto}" \
    --force \
    --testcase-timeout="$testcase_timeout" \
    --suite-timeout="$suite_timeout" \
    "$@" || status=$?
  echo "$status" >"$work_dir/status"
) 2>&1 | tee "$work_dir/mtr.out"
status=$(cat "$work_dir/status" 2>/dev/null || echo 1)
if grep -q '\[ skipped \]' "$work_dir/mtr.out"; then
  echo "run_mtr_galera.sh: tests were skipped" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
