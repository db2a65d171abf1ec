#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the mysql-test-run suite with a module built under AddressSanitizer
# (cmake -DARGON2ID_UDF_SANITIZE=ON) and the sanitizer's runtime preloaded
# into the servers, so that an out-of-bounds or freed access in the module
# stops the server with a report. Freed memory is filled with junk, so a
# library reading a buffer the server has freed gives wrong answers too.
#
#   scripts/steps/run_mtr_asan.sh SANITIZED_BUILD_DIR [MTR_OPTIONS_OR_TEST_NAMES...]
#
# Fails when any test fails or the sanitizer reports an error. The time
# limits of each test and of the suite are run_mtr.sh's.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
[ $# -ge 1 ] || die "usage: run_mtr_asan.sh SANITIZED_BUILD_DIR [ARGS...]"
build_dir=$1
shift
runtime=$(gcc -print-file-name=libasan.so)
[ -e "$runtime" ] || die "no AddressSanitizer runtime ($runtime)"

make_temp_dir reports asan
# Leaks of the server itself at shutdown are not the module's; a request for
# more memory than can be had (the 4 TiB strings) must fail as it does with
# the real allocator.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:max_free_fill_size=1048576:free_fill_byte=165:log_path=$reports/asan"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
bash "$REPO/scripts/steps/run_mtr.sh" "$build_dir" \
  --mysqld-env=LD_PRELOAD="$runtime" "$@" || status=$?
# Warnings (such as a refused allocation) are shown; errors fail the run.
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  echo "== sanitizer output $(basename "$report"):"
  cat "$report"
  if grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error' "$report"; then
    status=1
  fi
done
exit "$status"
