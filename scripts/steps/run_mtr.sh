#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the mysql-test-run suite in tests/mtr against a real server that
# loads the module from the build directory.
#
#   scripts/steps/run_mtr.sh [BUILD_DIR] [MTR_OPTIONS_OR_TEST_NAMES...]
#
# The servers run with freed memory scrubbed (GLIBC_TUNABLES below).
#
# BUILD_DIR (default: build/ at the top of the repository) must hold
# argon2id_udf.so; it becomes the server's plugin directory, so nothing is
# copied into system directories. Everything else goes to mysql-test-run.pl
# unchanged, e.g. --record, --verbose, or test names. With --record and no
# test names all tests of the suite are recorded. Each test registers the
# functions itself and drops them at its end.
#
# The test framework (Debian package mariadb-test; MTR_DIR overrides where
# it is looked for) and the reference hasher /usr/bin/argon2 (package
# argon2) must be installed, and `localhost` must resolve: mysql-test-run's
# servers listen on 127.0.0.1 ports. Runs as root, as CI does. The var
# directory is a fresh temporary one, removed on exit; set KEEP_VARDIR=1 to
# keep it for the server logs (scripts/lib/mtr_suite.sh).
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/mtr_suite.sh"

mtr_prepare_run mtr /usr/bin/argon2 "$@"
set -- "${MTR_ARGS[@]}"
build_dir=$MTR_BUILD_DIR
suite_dir=$MTR_SUITE_DIR

# mysql-test-run refuses --record without test names: name them all.
record=no
for arg in "$@"; do
  [ "$arg" != --record ] || record=yes
done
if [ "$record" = yes ] && ! mtr_has_test_names "$@"; then
  mapfile -t names < <(mtr_suite_tests "$suite_dir")
  set -- "$@" "${names[@]}"
fi

# Freed memory is scrubbed, as in the server's debug builds, so that a read
# of an argument buffer the server has already freed gives wrong answers
# instead of passing by allocator luck. The servers inherit it.
export GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165

# Time limits in minutes, so that a test that hangs (a computation the
# server cannot stop, a statement that never returns) fails with its name.
# Each test takes a few seconds here, under AddressSanitizer too; the
# limits leave room for slow machines. MTR_TESTCASE_TIMEOUT and
# MTR_SUITE_TIMEOUT change them, as they do for mysql-test-run itself.
run_mtr_suite "$suite_dir" "$build_dir" auto "${MTR_TESTCASE_TIMEOUT:-10}" \
  "${MTR_SUITE_TIMEOUT:-30}" "$@"
