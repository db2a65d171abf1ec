#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The module on Debian's arm64, from an amd64 machine: cross-builds the
# module and the unit tests (cmake/aarch64-linux-gnu.cmake), runs the unit
# tests under qemu-aarch64 against Debian's arm64 libargon2 and libsodium,
# starts Debian's arm64 mariadbd under qemu with the cross-built module and
# runs the server suite's single-server tests against it, then cross-builds
# the arm64 .deb from debian/ (dpkg-buildpackage -a arm64), has lintian
# check it, and checks its architecture, its module and its Depends.
# Leaves the build in ARM64_BUILD_DIR and the .deb in its package/.
#
#   ARM64_BUILD_DIR  build directory (default build-arm64 at the top of
#                    the repository)
#   ARM64_SYSROOT    where the arm64 packages are unpacked for qemu
#                    (default ~/.cache/argon2id-udf/arm64-sysroot-CODENAME);
#                    made once and reused while the release's packages stay
#                    the same (scripts/lib/arm64_sysroot.sh)
#
# Left out of the unit tests: the huge-page test (see below).
# Left out of the server suite, and why:
#   kill          stops the server in the middle of a computation and
#                 starts it again, which mysql-test-run cannot do with a
#                 server it did not start (--extern); the engine's stopping
#                 is checked by the unit tests under qemu
#   replication   needs a second server
# The server runs without InnoDB (its start under qemu was seen to take more
# than two minutes), on Aria tables; no test of the suite needs InnoDB.
#
# Installs what it needs with apt-get when it is missing (the arm64 package
# architecture included); removes its server and temporary files on exit.
# Speed under qemu means nothing: no test here times the engine.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/arm64_sysroot.sh"
. "$REPO/scripts/lib/mtr_suite.sh"
. "$REPO/scripts/lib/debian_package.sh"
build=$ARM64_BUILD_DIR
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-unknown}")
sysroot=${ARM64_SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/argon2id-udf/arm64-sysroot-$codename}
server_tests=(argon2_password argon2_pverify charset hostile hostile_memory routines)

[ "$(dpkg --print-architecture)" = amd64 ] ||
  die "it cross-builds from amd64; on arm64 run scripts/test.sh itself"
ensure_foreign_architecture arm64
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" \
  mariadb-test argon2 "${ARM64_PACKAGES[@]}"
mkdir -p "$(dirname "$sysroot")"
arm64_sysroot "$sysroot"
qemu=(qemu-aarch64 -L "$sysroot")

echo "== cross build (aarch64-linux-gnu) in $build"
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -q '^CMAKE_TOOLCHAIN_FILE.*aarch64-linux-gnu.cmake$' "$build/CMakeCache.txt"; then
  die "$build holds a build that is not the arm64 cross build; remove it or set ARM64_BUILD_DIR"
fi
configure "$build" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/aarch64-linux-gnu.cmake" \
  -DARGON2ID_UDF_TESTS=ON -DARGON2ID_UDF_WERROR=ON -DARGON2ID_UDF_QEMU_SYSROOT="$sysroot"
build_targets "$build"
build=$(absolute_dir "$build")
module=$build/argon2id_udf.so
readelf -hW "$module" | grep -q 'Machine: *AArch64' || die "$module is not an aarch64 module"
echo "ok: $module is an aarch64 module"

# All but the huge-page test: under qemu-user the region did not show as
# 2 MiB pages in the program's /proc/self/smaps (seen here; the emulator
# maps the guest's memory and answers for its /proc files), and the test
# would reserve the host's pages for nothing.
echo "== unit tests under qemu-aarch64"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E '^EngineHugePages\.'

echo "== server tests against Debian's arm64 mariadbd under qemu-aarch64"
mariadbd_arm64=$sysroot/usr/sbin/mariadbd
server_version=$("${qemu[@]}" "$mariadbd_arm64" --version | grep -oE 'Ver [0-9]+\.[0-9]+\.[0-9]+' | cut -d' ' -f2)
header_version=$(sed -n 's/^#define MYSQL_SERVER_VERSION[^"]*"\([0-9.]*\).*/\1/p' \
  "$(sed -n 's/^MARIADB_SERVER_INCLUDE_DIR:PATH=//p' "$build/CMakeCache.txt")/mysql_version.h")
echo "arm64 server $server_version, module built with the headers of $header_version"
[ "${server_version%.*}" = "${header_version%.*}" ] ||
  die "the arm64 server is not of the series the module was built for"

# Not scripts/lib/private_server.sh: this server is the sysroot's arm64
# mariadbd under qemu, on a data directory the amd64 tools make, without
# InnoDB.
server_dir=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-arm64-server.XXXXXX")
socket=$server_dir/mysqld.sock
stop_server() {
  if [ -S "$socket" ]; then
    mariadb-admin --no-defaults -S "$socket" -u root shutdown >/dev/null 2>&1 || true
  fi
  local pid
  pid=$(cat "$server_dir/mysqld.pid" 2>/dev/null) && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$server_dir"
}
on_exit stop_server
# The data directory comes from the amd64 tools: its files are the same on
# both architectures.
mariadb-install-db --no-defaults --datadir="$server_dir/data" --user="$(id -un)" \
  --auth-root-authentication-method=socket --skip-name-resolve --force \
  >"$server_dir/install.log" 2>&1 || { cat "$server_dir/install.log"; exit 1; }
# Freed memory is scrubbed as in scripts/steps/run_mtr.sh; qemu hands the
# setting to the arm64 C library.
GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165 \
  "${qemu[@]}" "$mariadbd_arm64" --no-defaults --datadir="$server_dir/data" \
  --socket="$socket" --skip-networking --skip-name-resolve \
  --pid-file="$server_dir/mysqld.pid" --plugin-dir="$build" --user="$(id -un)" \
  --innodb=OFF --default-storage-engine=Aria --default-tmp-storage-engine=Aria \
  --lc-messages-dir="$sysroot/usr/share/mariadb" \
  --log-error="$server_dir/error.log" >"$server_dir/stdout.log" 2>&1 &
ready=
for _ in $(seq 1 240); do
  mariadb-admin --no-defaults -S "$socket" -u root ping >/dev/null 2>&1 && { ready=1; break; }
  sleep 0.5
done
[ -n "$ready" ] || { echo "the arm64 server did not start:"; cat "$server_dir/error.log"; exit 1; }
mariadb --no-defaults -S "$socket" -u root -e 'CREATE DATABASE IF NOT EXISTS test'
machine=$(mariadb --no-defaults -S "$socket" -u root -N -e 'SELECT @@version_compile_machine')
echo "server: $machine"
[ "$machine" = aarch64 ] || die "the server is not the arm64 one"

# mysql-test-run against the running server (--extern), with the suite's
# usual time limits (scripts/steps/run_mtr.sh), under qemu's slower speed.
run_mtr_suite "$REPO/tests/mtr" "$build" 1 "${MTR_TESTCASE_TIMEOUT:-10}" \
  "${MTR_SUITE_TIMEOUT:-30}" --extern socket="$socket" "${server_tests[@]}" ||
  { echo "== the arm64 server's log"; tail -50 "$server_dir/error.log"; exit 1; }
stop_server

echo "== arm64 Debian package (dpkg-buildpackage -a arm64)"
build_debian_package "$build/package" "" arm64
deb=$PACKAGE_DEB
architecture=$(dpkg-deb -f "$deb" Architecture)
[ "$architecture" = arm64 ] || die "$deb has architecture $architecture"
echo "ok: $(basename "$deb") has architecture arm64"
lintian_clean "$PACKAGE_CHANGES" || die "lintian reports errors or warnings"
echo "ok: lintian reports no error and no warning"
make_temp_dir unpacked arm64-package
dpkg-deb -x "$deb" "$unpacked"
packaged_module=$unpacked/usr/lib/mysql/plugin/argon2id_udf.so
readelf -hW "$packaged_module" | grep -q 'Machine: *AArch64' ||
  die "the package's module is not an aarch64 module"
echo "ok: the package's module is an aarch64 module"
bash "$REPO/scripts/steps/check_package_depends.sh" "$deb" "$packaged_module" \
  "$header_version" aarch64-linux-gnu
echo "== arm64: all passed"
