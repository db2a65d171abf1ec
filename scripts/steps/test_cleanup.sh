#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Makes the package test and the README test fail on purpose, once when
# their private server is being set up and once after it has started, and
# checks that each still cleans up after itself: no temporary files left,
# no server left running, the package not left installed. A failing
# stand-in for one program, first on PATH, is what makes a step fail.
#   scripts/steps/test_cleanup.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
package=mariadb-plugin-argon2id
hold_package_lock || {
  skip "another run in this root has held the system package for ${PACKAGE_LOCK_WAIT:-1800} s"
  exit 0
}

while read -r script program; do
  case_name="$script with $program failing"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-cleanup.XXXXXX")
  mkdir "$scratch/bin" "$scratch/tmp"
  printf '#!/bin/sh\necho "%s: made to fail on purpose" >&2\nexit 1\n' "$program" \
    >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"

  if PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" \
       bash "$REPO/scripts/steps/$script" "$build" </dev/null >"$scratch/log" 2>&1; then
    fail "$case_name: it passed, so the failure was not injected"
  elif ! grep -q "made to fail on purpose" "$scratch/log"; then
    fail "$case_name: it failed before reaching $program"; tail -n 5 "$scratch/log"
  else
    before=$CHECK_FAILURES
    left=$(ls -A "$scratch/tmp")
    servers=$(pgrep -f -- "--datadir=$scratch/tmp/" || true)
    if [ -n "$left" ]; then fail "$case_name: left in its temporary directory: $left"; fi
    if [ -n "$servers" ]; then
      fail "$case_name: left a server running"
      kill $servers 2>/dev/null || true
    fi
    if package_installed "$package"; then
      fail "$case_name: left $package installed"
      DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $APT_WAIT "$package" </dev/null >/dev/null
    fi
    [ "$CHECK_FAILURES" -ne "$before" ] || pass "$case_name: cleaned up"
  fi
  rm -rf "$scratch"
done <<'CASES'
test_package.sh mariadb-install-db
test_package.sh mariadb
test_readme.sh mariadb-install-db
test_readme.sh mariadb
CASES

finish_checks
