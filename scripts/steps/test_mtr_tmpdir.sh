#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The server-test runner under a TMPDIR whose path has a hyphen, as many
# users' temporary directories do (mysql-test-run cuts a suite's path at its
# first hyphen): one test of the suite passes, and the runner leaves
# nothing behind in that directory or in the /tmp directory it made for
# the suite's link.
#   scripts/steps/test_mtr_tmpdir.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")

make_temp_dir base mtr-tmpdir
tmp=$base/my-tmp
mkdir "$tmp"
output=$base/mtr.out
status=0
TMPDIR=$tmp bash "$REPO/scripts/steps/run_mtr.sh" "$build" argon2_password >"$output" 2>&1 ||
  status=$?
check_equal "run_mtr.sh's status with TMPDIR=$tmp" "$status" 0
if grep -q "Completed: All 1 tests were successful" "$output"; then
  pass "the test passed"
else
  fail "the test did not pass:"
  tail -20 "$output"
fi
check_equal "files left in TMPDIR" "$(find "$tmp" -mindepth 1 | wc -l)" 0
link_dir=$(grep -o '/tmp/argon2idmtrsuite\.[A-Za-z0-9]*' "$output" | head -1 || true)
if [ -z "$link_dir" ]; then
  fail "the suite was not run from a directory without a hyphen"
elif [ -e "$link_dir" ]; then
  fail "$link_dir left behind"
else
  pass "$link_dir removed"
fi
finish_checks "the server tests run under a TMPDIR with a hyphen"
