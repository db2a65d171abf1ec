#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Upgrading and removing the package while a server runs with the functions
# registered: a private server that loads modules from the system plugin
# directory, as the distribution's does.
# - Installs version N (debian/changelog's) and registers the functions;
#   8 connections call them without a pause while version N+1 (the same
#   tree, its changelog given a higher version here only) is installed over
#   it: no call may fail, and the server stays up.
# - Shows when the new file takes effect, from the server's memory map:
#   dpkg replaces the file by a rename, so the server keeps the old one
#   mapped (shown "(deleted)") until the functions are dropped and created
#   again while nothing calls them, or the server restarts.
# - Removes the package while the functions are registered: the running
#   server still computes with the mapped file; after a restart the server
#   starts, and a call fails with the server's "does not exist" error.
# Leaves the package removed. Needs root.
#   UPGRADE_BUILD_DIR  where both versions are built (default build-package-upgrade)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
. "$REPO/scripts/lib/debian_package.sh"
hold_package_lock || {
  skip "another run in this root has held the system package for ${PACKAGE_LOCK_WAIT:-1800} s"
  exit 0
}
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
package=$DEBIAN_BINARY_PACKAGE
module=/usr/lib/mysql/plugin/argon2id_udf.so
share_dir=/usr/share/$package
mkdir -p "$UPGRADE_BUILD_DIR"
build=$(absolute_dir "$UPGRADE_BUILD_DIR")
clients=8

version=$(dpkg-parsechangelog -l "$REPO/debian/changelog" -S Version)
next_version=$version+upgradetest1
echo "== building version $version and, for this test, $next_version"
build_debian_package "$build/current"
current_deb=$PACKAGE_DEB
build_debian_package "$build/next" "$next_version"
next_deb=$PACKAGE_DEB

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --allow-downgrades $APT_WAIT "$@" \
    >/dev/null 2>&1
}
remove_package() {
  if package_installed "$package"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $APT_WAIT "$package" >/dev/null || true
  fi
}
on_exit remove_package

# How the server maps the module: "current" when the file it mapped is the
# one in the plugin directory, "deleted" when that file has been replaced
# or removed, "none" when the module is not loaded.
module_mapping() {
  local line
  line=$(grep -F "$module" "/proc/$SERVER_PID/maps" | head -n 1)
  if [ -z "$line" ]; then echo none
  elif [[ $line == *"(deleted)" ]]; then echo deleted
  elif [ "$(awk '{ print $5 }' <<<"$line")" = "$(stat -c %i "$module")" ]; then echo current
  else echo other
  fi
}
expect_mapping() {
  local want=$1 what=$2 got
  got=$(module_mapping)
  if [ "$got" = "$want" ]; then pass "$what: the server maps the module: $got"
  else fail "$what: the server maps the module: $got, not $want"
  fi
}
hashes_and_verifies() {
  local hash
  hash=$(sql -N -e "SELECT argon2_password('upgrade', NULL, NULL, 1024, 1, 1)") &&
    [ "$(sql -N -e "SELECT argon2_pverify('upgrade', '$hash')")" = 1 ]
}

echo "== version $version installed, functions registered"
remove_package
apt_install "$current_deb"
start_private_server /usr/lib/mysql/plugin
sql <"$share_dir/install.sql"
hashes_and_verifies || die "the functions do not work after installing $version"
expect_mapping current "after registering"

# Each connection calls both functions until the stop file appears: a
# 64 MiB hash now and then, so that computations are under way when the
# file is replaced, and small ones between. A client stops at its first
# error; its status and its answers are checked afterwards.
make_temp_dir scratch upgrade
stop_file=$scratch/stop
client_pids=()
for i in $(seq 1 "$clients"); do
  (
    n=0
    while [ ! -e "$stop_file" ]; do
      n=$((n + 1))
      if [ $((n % 20)) -eq 0 ]; then m=65536; else m=1024; fi
      echo "SELECT argon2_pverify('load $i', argon2_password('load $i', NULL, NULL, $m, 1, 1));"
      sleep 0.01
    done
  ) | sql -N >"$scratch/client$i.out" 2>"$scratch/client$i.err" &
  client_pids+=($!)
done
sleep 2
start=$(date +%s%N)
apt_install "$next_deb" || fail "installing $next_version over $version under load"
took=$((($(date +%s%N) - start) / 1000000))
installed=$(dpkg-query -W -f='${Version}' "$package")
echo "installed $installed over $version in $took ms while $clients connections called the functions"
[ "$installed" = "$next_version" ] || fail "the installed version is $installed"
expect_mapping deleted "after the upgrade, before anything else"
sleep 2
touch "$stop_file"
calls=0
for i in $(seq 1 "$clients"); do
  status=0
  wait "${client_pids[$((i - 1))]}" || status=$?
  answers=$(wc -l <"$scratch/client$i.out")
  calls=$((calls + answers))
  if [ "$status" -ne 0 ] || [ -s "$scratch/client$i.err" ] || grep -qvx 1 "$scratch/client$i.out"; then
    fail "connection $i: status $status, $(head -c 300 "$scratch/client$i.err")"
  fi
done
echo "$calls calls in all, each answered 1"
before_checks=$CHECK_FAILURES
if [ "$calls" -lt "$clients" ]; then fail "only $calls calls were made"; fi
[ "$CHECK_FAILURES" -ne "$before_checks" ] ||
  pass "no call failed during the upgrade ($calls calls on $clients connections)"
if mariadb-admin --no-defaults -S "$SOCKET" -u root ping >/dev/null; then
  pass "the server is still up after the upgrade"
else
  die "the server went down during the upgrade"
fi

hashes_and_verifies || fail "the functions stopped working after the upgrade"
expect_mapping deleted "after the upgrade, while the functions stay registered"
sql <"$share_dir/uninstall.sql"
expect_mapping none "after DROP FUNCTION of both"
sql <"$share_dir/install.sql"
hashes_and_verifies || fail "the functions do not work after DROP and CREATE"
expect_mapping current "after DROP and CREATE while nothing calls them"

echo "== back to $version, then a restart"
apt_install "$current_deb" || fail "installing $version again"
expect_mapping deleted "after installing $version again"
restart_private_server
hashes_and_verifies || fail "the functions do not work after the restart"
expect_mapping current "after a restart"

echo "== removing the package while the functions are registered"
remove_package
[ ! -e "$module" ] || fail "$module is still there after the removal"
if hashes_and_verifies; then pass "the running server still computes after the removal"
else fail "the running server stopped computing after the removal"
fi
restart_private_server || die "the server does not start after the removal"
pass "the server starts after the removal, the functions still registered"
if error=$(sql -N -e "SELECT argon2_password('after removal')" 2>&1); then
  fail "a call succeeded without the module: $error"
fi
echo "a call after the restart: $error"
if grep -q "ERROR 1305 .*argon2_password does not exist" <<<"$error"; then
  pass "a call fails with the server's error 1305"
else
  fail "a call fails otherwise: $error"
fi
grep -F "argon2id_udf.so" "$SERVER_DIR/error.log" | tail -n 2
sql <"$REPO/sql/uninstall.sql"
finish_checks
