#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The package's autopkgtest (debian/tests): autopkgtest's null runner on
# this machine, with the .deb built from debian/ and the distribution's
# server, which the test starts with `service mariadb start` and stops.
# That server is the machine's own, so the step runs only where the
# machine is a throw-away one (CI=true, as CI and
# ../shared/tools/fresh-machine.sh set) and no MariaDB service of the
# machine is running; elsewhere it says why it skips. The test declares
# isolation-container, which the null runner lacks: on a throw-away
# machine that restriction is ignored, as autopkgtest's manual suggests.
# Leaves the service stopped, not started at boot unless it was before,
# and the package removed.
#   PACKAGE_BUILD_DIR  where the package is built (default build-package)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/debian_package.sh"
package=$DEBIAN_BINARY_PACKAGE

if [ "${CI:-}" != true ]; then
  skip "autopkgtest starts this machine's own MariaDB service, so it runs only" \
    "where CI=true marks the machine as a throw-away one"
  exit 0
fi
# Another run's autopkgtest starts the service too: the lock comes first.
hold_package_lock || {
  skip "another run in this root has held the system package for ${PACKAGE_LOCK_WAIT:-1800} s"
  exit 0
}
service_running() {
  service mariadb status >/dev/null 2>&1 ||
    mariadb-admin --no-defaults -S /run/mysqld/mysqld.sock ping >/dev/null 2>&1
}
if command -v mariadb-admin >/dev/null && service_running; then
  skip "a MariaDB service of this machine is running, and the test would take it over"
  exit 0
fi
hold_service_port || { skip "$SERVICE_PORT_BUSY"; exit 0; }

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" autopkgtest \
  mariadb-server mariadb-client argon2
starts_at_boot() {
  ls /etc/systemd/system/*.wants/mariadb.service /etc/rc[2-5].d/S??mariadb >/dev/null 2>&1
}
at_boot_before=
starts_at_boot && at_boot_before=1
put_back() {
  if service_running; then
    echo "== stopping the mariadb service the test left running"
    service mariadb stop >/dev/null 2>&1 || true
  fi
  if [ -z "$at_boot_before" ] && starts_at_boot; then keep_from_boot mariadb || true; fi
  if package_installed "$package"; then
    echo "== removing $package"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $APT_WAIT "$package" >/dev/null || true
  fi
}
on_exit put_back

mkdir -p "$PACKAGE_BUILD_DIR"
build=$(absolute_dir "$PACKAGE_BUILD_DIR")
echo "== building the package in $build (dpkg-buildpackage)"
build_debian_package "$build"
make_temp_dir scratch autopkgtest
echo "== autopkgtest $(basename "$PACKAGE_DEB") (null runner)"
status=0
autopkgtest --ignore-restrictions=isolation-container --output-dir "$scratch/out" \
  "$PACKAGE_DEB" "$build/src" -- null || status=$?
# 0: all passed; 2: some test skipped, which here means it did not run.
[ "$status" -eq 0 ] || die "autopkgtest exited with status $status"
service_running && die "the test left the mariadb service running"
echo "autopkgtest passed"
