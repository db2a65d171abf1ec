#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The engine's choice of G on CPUs older than this one: runs the form check
# (tests/cpu_models/engine_form_check, built with the unit tests) under
# qemu-x86_64's emulation of CPU models without the newer vector
# instructions, and checks that each model gets the form it can run and
# libargon2's tags in it:
#   SandyBridge     AVX but no AVX2                   portable
#   Haswell         AVX2 but no AVX-512               avx2
#   Skylake-Server  AVX-512 in silicon, which qemu's  avx2
#                   emulation drops (and the OS state
#                   with it)
# A check that asked for AVX where the AVX2 form needs AVX2 would choose it
# on SandyBridge, and a real CPU like it would stop the server with SIGILL
# at its first hash. A few seconds a model. Needs qemu-user (the test
# packages in scripts/lib/packages.sh); on a host that is not x86-64 there is
# nothing to emulate this way, and the step says so and passes.
#   scripts/steps/test_cpu_models.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
program=$build/tests/cpu_models/engine_form_check

if [ "$(uname -m)" != x86_64 ]; then
  echo "not an x86-64 host ($(uname -m)): CPU models not checked"
  exit 0
fi
command -v qemu-x86_64 >/dev/null || die "qemu-x86_64 is missing (package qemu-user)"
[ -x "$program" ] || die "$program is missing: build with -DARGON2ID_UDF_TESTS=ON"

# A form the CPU lacks ends the program with SIGILL: no core files.
ulimit -c 0
make_temp_dir work cpu-models
log=$work/log
for case in SandyBridge:portable Haswell:avx2 Skylake-Server:avx2; do
  model=${case%%:*}
  expected=${case#*:}
  # qemu warns on stderr, at every thread, about the model's features its
  # emulation lacks; kept apart and shown only when the run fails.
  status=0
  timeout 300 qemu-x86_64 -cpu "$model" "$program" >"$log" 2>"$log.err" || status=$?
  form=$(sed -n 's/^form: //p' "$log")
  summary=$(tail -n 1 "$log")
  if [ $status -eq 0 ] && [ "$form" = "$expected" ]; then
    pass "$model: form $form, $summary"
  else
    fail "$model: form '${form:-none}', expected $expected, exit status $status"
    cat "$log"
    grep -v "^qemu-x86_64: warning: TCG doesn't support" "$log.err" | tail -n 5 || true
  fi
done
finish_checks
