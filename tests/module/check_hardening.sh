#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Fails unless the module carries full RELRO with immediate binding, a
# non-executable stack, the stack protector, fortified libc calls (unless
# told "no-fortify") and the CET property of -fcf-protection (unless told
# "no-cet").
#   check_hardening.sh MODULE fortify|no-fortify cet|no-cet [OBJECTS]
# The linker keeps the CET property in the module only when every input has
# it, the toolchain's start files included; where they lack it, the module's
# own object files show it (OBJECTS: their paths, separated by ';' as CMake
# lists them). -fstack-clash-protection leaves no
# mark that readelf can show.
set -eu
module=$1
fortify=${2:-fortify}
cet=${3:-no-cet}
objects=${4:-}
status=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "MISSING: $1"; status=1; fi
}
program_headers=$(readelf -lW "$module")
dynamic=$(readelf -dW "$module")
undefined=$(nm -D --undefined-only "$module")
check "read-only relocations (GNU_RELRO)" 'printf "%s" "$program_headers" | grep -q GNU_RELRO'
check "immediate binding (BIND_NOW)" 'printf "%s" "$dynamic" | grep -Eq "BIND_NOW|Flags: .*NOW"'
check "non-executable stack" 'printf "%s" "$program_headers" | grep GNU_STACK | grep -vq RWE'
check "stack protector (__stack_chk_fail)" 'printf "%s" "$undefined" | grep -q __stack_chk_fail'
if [ "$fortify" = fortify ]; then
  check "fortified calls (__*_chk)" 'printf "%s" "$undefined" | grep -Eq "__[a-z_]+_chk@"'
else
  echo "skipped: fortified calls (not an optimised build)"
fi

has_cet() { readelf -nW "$1" | grep -q 'x86 feature: IBT, SHSTK'; }
if [ "$cet" = cet ]; then
  if has_cet "$module"; then
    echo "ok: CET property (IBT, SHSTK) in the module"
  else
    missing= count=0
    old_ifs=$IFS; IFS=';'
    for object in $objects; do
      count=$((count + 1))
      has_cet "$object" || missing="$missing $object"
    done
    IFS=$old_ifs
    if [ "$count" -gt 0 ] && [ -z "$missing" ]; then
      echo "ok: CET property (IBT, SHSTK) in all $count object files (the toolchain's start files lack it, so the module does not carry it)"
    else
      echo "MISSING: CET property (IBT, SHSTK) in:${missing:- the module}"
      status=1
    fi
  fi
fi
exit $status
