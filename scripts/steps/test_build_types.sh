#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the module in the other ways it gets built and runs the checks of
# the module file (exports, hardening, unload) on each: Debug, Release,
# Debian's own build flags (dpkg-buildflags with all hardening, which define
# _FORTIFY_SOURCE themselves) and a toolchain that chose another fortify
# level, each with warnings as errors so that a flag the project adds on top
# of theirs cannot clash. The test command's main
# build covers the default type (RelWithDebInfo).
#   BUILD_TYPES_PREFIX  prefix of the build directories (default build);
#                       each gets a suffix such as -Debug
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

check_build() {
  local name=$1 dir=$BUILD_TYPES_PREFIX-$1
  shift
  echo "== $name build in $dir"
  if env "$@" cmake -S "$REPO" -B "$dir" -DARGON2ID_UDF_TESTS=ON -DARGON2ID_UDF_WERROR=ON \
       -DCMAKE_BUILD_TYPE="$build_type" >/dev/null &&
     build_targets "$dir" argon2id_udf module_unload_check &&
     ctest --test-dir "$dir" --output-on-failure -R '^module_'; then
    pass "$name"
  else
    fail "$name"
  fi
}

build_type=Debug check_build Debug
build_type=Release check_build Release
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build_type=None check_build debian-flags \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
build_type=None check_build fortify-level-3 CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3"
finish_checks
