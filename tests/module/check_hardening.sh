#!/bin/sh
# Fails unless the module carries full RELRO with immediate binding, a
# non-executable stack, the stack protector and fortified libc calls.
set -eu
module=$1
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
check "fortified calls (__*_chk)" 'printf "%s" "$undefined" | grep -Eq "__[a-z_]+_chk@"'
exit $status
