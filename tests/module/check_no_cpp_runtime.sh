#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Fails when the module needs the C++ runtime: libstdc++ or libgcc_s among
# the libraries it names, or a symbol of theirs among those it leaves to
# the loader (exceptions, guarded statics, operator new; libc's own
# __cxa_finalize, which every shared object names, is not one).
set -eu
module=$1
needed=$(readelf -d "$module" | awk '/NEEDED/ {print $NF}')
if printf '%s\n' "$needed" | grep -Eq 'libstdc\+\+|libgcc_s'; then
  echo "the module names the C++ runtime:"
  printf '%s\n' "$needed"
  exit 1
fi
undefined=$(nm -D --undefined-only "$module" | awk '{print $NF}' |
  grep -v '@GLIBC' | grep -E '^(__cxa_|_Unwind_|__gxx_|_Zn[wa]|_Zd[la]|_ZSt)' || true)
if [ -n "$undefined" ]; then
  echo "the module leaves C++ runtime symbols to the loader:"
  printf '%s\n' "$undefined"
  exit 1
fi
echo "runtime: no C++ runtime needed"
