#!/usr/bin/env bash
# Package test: builds the .deb with cpack, installs it on this machine,
# registers the functions from the installed SQL script in a private server
# that uses the system plugin directory, hashes and verifies through it,
# unregisters them and removes the package again. Needs root.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$repo/build-package}
. "$repo/scripts/private_server.sh"

package=mariadb-argon2id-udf
plugin_dir=/usr/lib/mysql/plugin
share_dir=/usr/share/$package

echo "== building the package in $build"
cmake -S "$repo" -B "$build" -DARGON2ID_UDF_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/"$package"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/"$package"_*.deb)
echo "built $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

echo "== installing it"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
removed=
remove_package() {
  [ -n "$removed" ] && return 0
  removed=1
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >/dev/null || true
}
trap 'stop_private_server; remove_package' EXIT
test -f "$plugin_dir/argon2id_udf.so"
test -f "$share_dir/install.sql" && test -f "$share_dir/uninstall.sql"

start_private_server "$plugin_dir"
trap 'stop_private_server; remove_package' EXIT
sql <"$share_dir/install.sql"
hash=$(sql -N -e "SELECT argon2_password('package test', NULL, NULL, 1024, 1, 1)")
right=$(sql -N -e "SELECT argon2_pverify('package test', '$hash')")
wrong=$(sql -N -e "SELECT argon2_pverify('another password', '$hash')")
echo "hash: $hash; right password: $right; wrong password: $wrong"
[ "$right" = 1 ] && [ "$wrong" = 0 ] && [[ $hash == '$argon2id$v=19$m=1024,t=1,p=1$'* ]]

sql <"$share_dir/uninstall.sql"
left=$(sql -N -e "SELECT COUNT(*) FROM mysql.func WHERE name LIKE 'argon2%'")
[ "$left" = 0 ]
stop_private_server

echo "== removing the package"
remove_package
if [ -e "$plugin_dir/argon2id_udf.so" ] || [ -e "$share_dir" ]; then
  echo "files of the package are still there after its removal"
  exit 1
fi
echo "package test passed: installed, registered, hashed, verified, unregistered, removed"
