#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Package test: builds the .deb from debian/ with dpkg-buildpackage, as the
# README says, and has lintian check it; checks its Depends and that its
# module carries no debug sections, installs it on this machine, registers
# the functions from the installed SQL script (twice: it must be harmless to
# repeat) in a private server that uses the system plugin directory, hashes
# and verifies through it, unregisters them and removes the package again,
# also when a step fails. Needs root.
#   PACKAGE_BUILD_DIR  where the package is built (default build-package)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
. "$REPO/scripts/lib/debian_package.sh"
hold_package_lock || {
  skip "another run in this root has held the system package for ${PACKAGE_LOCK_WAIT:-1800} s"
  exit 0
}
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
mkdir -p "$PACKAGE_BUILD_DIR"
build=$(absolute_dir "$PACKAGE_BUILD_DIR")

package=$DEBIAN_BINARY_PACKAGE
plugin_dir=/usr/lib/mysql/plugin
share_dir=/usr/share/$package

echo "== building the package in $build (dpkg-buildpackage)"
build_debian_package "$build"
deb=$PACKAGE_DEB
lintian_clean "$PACKAGE_CHANGES" || die "lintian reports errors or warnings"
echo "ok: lintian reports no error and no warning"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
make_temp_dir unpacked package
dpkg-deb -x "$deb" "$unpacked"
bash "$REPO/scripts/steps/check_package_depends.sh" "$deb" \
  "$unpacked$plugin_dir/argon2id_udf.so" \
  "$(awk -F'"' '/^#define MYSQL_SERVER_VERSION/ { print $2 }' \
     /usr/include/mariadb/server/mysql_version.h)"

echo "== installing it"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $APT_WAIT "$deb" >/dev/null
removed=
remove_package() {
  [ -n "$removed" ] && return 0
  removed=1
  echo "== removing the package"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $APT_WAIT "$package" >/dev/null || true
}
on_exit remove_package
test -f "$plugin_dir/argon2id_udf.so"
test -f "$share_dir/install.sql" && test -f "$share_dir/uninstall.sql"
if readelf -SW "$plugin_dir/argon2id_udf.so" | grep -q ' \.debug_'; then
  die "the installed module carries debug sections: it was not stripped"
fi
echo "ok: the installed module is stripped of debug sections"

start_private_server "$plugin_dir"
sql <"$share_dir/install.sql"
sql <"$share_dir/install.sql"
echo "ok: install.sql runs twice without an error"
hash=$(sql -N -e "SELECT argon2_password('package test', NULL, NULL, 1024, 1, 1)")
right=$(sql -N -e "SELECT argon2_pverify('package test', '$hash')")
wrong=$(sql -N -e "SELECT argon2_pverify('another password', '$hash')")
echo "hash: $hash; right password: $right; wrong password: $wrong"
[ "$right" = 1 ] && [ "$wrong" = 0 ] && [[ $hash == '$argon2id$v=19$m=1024,t=1,p=1$'* ]]

sql <"$share_dir/uninstall.sql"
left=$(sql -N -e "SELECT COUNT(*) FROM mysql.func WHERE name LIKE 'argon2%'")
[ "$left" = 0 ]
stop_private_server

remove_package
if [ -e "$plugin_dir/argon2id_udf.so" ] || [ -e "$share_dir" ]; then
  die "files of the package are still there after its removal"
fi
echo "package test passed: installed, registered, hashed, verified, unregistered, removed"
