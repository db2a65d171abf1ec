#!/usr/bin/env bash
# Package test: builds the .deb with cpack, checks its Depends and that its
# module carries no debug sections, installs it on this machine, registers
# the functions from the installed SQL script (twice: it must be harmless to
# repeat) in a private server that uses the system plugin directory, hashes
# and verifies through it, unregisters them and removes the package again,
# also when a step fails. Needs root.
#   PACKAGE_BUILD_DIR  build directory (default build-package)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$PACKAGE_BUILD_DIR

package=mariadb-argon2id-udf
plugin_dir=/usr/lib/mysql/plugin
share_dir=/usr/share/$package

# RelWithDebInfo compiles debug information in, so the package's module is
# free of it only if packaging strips it.
echo "== building the package in $build"
configure "$build" -DARGON2ID_UDF_TESTS=OFF -DARGON2ID_UDF_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_targets "$build"
rm -f "$build"/"$package"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/"$package"_*.deb)
echo "built $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
bash "$REPO/scripts/steps/check_package_depends.sh" "$deb" "$build/argon2id_udf.so" \
  "$(awk -F'"' '/^#define MYSQL_SERVER_VERSION/ { print $2 }' \
     "$(sed -n 's/^MARIADB_SERVER_INCLUDE_DIR:PATH=//p' "$build/CMakeCache.txt")/mysql_version.h")"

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
