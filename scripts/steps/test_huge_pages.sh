#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The one unit test that changes a setting of the whole host: a fresh
# region in reserved huge pages when enough are free, in ordinary pages
# when too few are (EngineHugePages, tests/unit/engine/huge_pages_test.cc).
# It reserves pages for a moment through vm.nr_hugepages, under the lock on
# the setting's file that every run on the host takes, and puts the
# setting back however it ends. Every other run of the unit tests skips
# it. Where it cannot run (not root, the lock held by another run for two
# minutes), the test says why and the step counts as skipped.
#   scripts/steps/test_huge_pages.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
make_temp_dir work huge-pages

status=0
ARGON2ID_UDF_CHANGE_HUGE_PAGES=1 "$build/tests/unit/engine_tests" \
  --gtest_filter='EngineHugePages.*' >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || exit "$status"
# GoogleTest prints a skipped test's reason on the line after "Skipped".
if grep -q '^\[  SKIPPED \]' "$work/out"; then
  skip "reserved huge pages: $(grep -A1 ': Skipped$' "$work/out" | tail -n1)"
fi
