# SPDX-License-Identifier: BSD-3-Clause
# Installs Debian packages that are missing, and only those. Sourced by the
# demo and the test command.
#   ensure_packages PKG...
# Packages are installed with a temporary policy-rc.d that keeps their
# services (mariadb-server's among them) from starting: these scripts run
# private servers of their own and leave nothing running. When this call is
# what installed mariadb-server (mariadb-test depends on it), the unit its
# installation enabled is disabled again, so that no system database server
# starts at the next boot either.

# apt-get waits this long for another apt or dpkg to finish, instead of
# failing at once on the lock.
APT_WAIT="-o DPkg::Lock::Timeout=600"

# A name without an architecture means the machine's own (or an
# architecture-independent package): once a package of another architecture
# is installed beside it (libargon2-dev:arm64), dpkg lists both.
package_installed() {
  local package=$1 native
  if [[ $package == *:* ]]; then
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'
    return
  fi
  native=$(dpkg --print-architecture)
  dpkg-query -W -f='${Architecture} ${Status}\n' "$package" 2>/dev/null |
    grep -Eq "^($native|all) install ok installed$"
}

ensure_packages() {
  local missing=() package
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "these packages are missing and installing them needs root: ${missing[*]}" >&2
    return 1
  fi
  local policy=/usr/sbin/policy-rc.d own_policy= had_server=
  package_installed mariadb-server && had_server=1
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && own_policy=1
  fi
  local status=0
  { apt-get update -qq $APT_WAIT &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $APT_WAIT \
      "${missing[@]}" >/dev/null; } || status=$?
  [ -n "$own_policy" ] && rm -f "$policy"
  if [ -z "$had_server" ] && package_installed mariadb-server; then
    keep_from_boot mariadb || status=1
  fi
  if [ $status -ne 0 ]; then
    echo "apt-get could not install: ${missing[*]}" >&2
    return $status
  fi
}

# Lets apt install packages of architecture ARCH (e.g. arm64) beside the
# machine's own, and reads that architecture's package lists once.
ensure_foreign_architecture() {
  local arch=$1
  if [ "$(dpkg --print-architecture)" = "$arch" ] ||
    dpkg --print-foreign-architectures | grep -qx "$arch"; then
    return 0
  fi
  echo "== adding the package architecture $arch"
  if [ "$(id -u)" -ne 0 ]; then
    echo "adding the package architecture $arch needs root" >&2
    return 1
  fi
  dpkg --add-architecture "$arch" && apt-get update -qq $APT_WAIT
}

# Undoes what a package's installation did to start SERVICE at boot: its
# systemd unit (with systemctl where systemd runs, else with the same helper
# the package's own scripts used) and its SysV init links.
keep_from_boot() {
  local service=$1 unit=$1.service
  echo "== disabling $unit, which installing mariadb-server enabled"
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl disable --quiet "$unit"
  elif command -v deb-systemd-helper >/dev/null; then
    deb-systemd-helper disable "$unit"
  else
    rm -f /etc/systemd/system/*.wants/"$unit"
  fi
  if [ -x "/etc/init.d/$service" ] && command -v update-rc.d >/dev/null; then
    update-rc.d "$service" disable >/dev/null 2>&1
  fi
  if ls /etc/systemd/system/*.wants/"$unit" /etc/rc[2-5].d/S??"$service" >/dev/null 2>&1; then
    echo "$unit is still set to start at boot" >&2
    return 1
  fi
}

# What building the module needs.
BUILD_PACKAGES=(cmake g++ make pkg-config libargon2-dev libsodium-dev libmariadbd-dev)
# What building its Debian package (debian/) and checking it need besides.
PACKAGE_PACKAGES=(dpkg-dev debhelper lintian)
# What running a private server needs.
SERVER_PACKAGES=(mariadb-server-core mariadb-client)
# What the programs that drive a server as a client need.
CLIENT_PACKAGES=(libmariadb-dev)
# What the tests need besides. libclang-rt-dev is the sanitizer and libFuzzer
# runtime of the release's default clang, whatever its version; qemu-user
# emulates older CPU models for the check of the engine's form of G.
TEST_PACKAGES=("${CLIENT_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" libgtest-dev binutils mariadb-test
  argon2 php-cli php-mysql python3-argon2 clang libclang-rt-dev qemu-user)
# What the driver tests need: a C compiler for the C API program, PHP's
# PDO driver, Node (mysql2 itself comes from npm), Go with Debian's MySQL
# driver for database/sql, and argon2-cffi to check the strings.
DRIVER_PACKAGES=("${CLIENT_PACKAGES[@]}" gcc php-cli php-mysql python3-argon2 nodejs golang-go
  golang-github-go-sql-driver-mysql-dev)
# What the three-node Galera tests need: the provider library, and for the
# mariabackup state transfer its script (in mariadb-server), mariabackup,
# socat to stream it and ss to watch its port.
GALERA_PACKAGES=(mariadb-server galera-4 mariadb-backup socat iproute2)
# What the cluster behind HAProxy needs besides: HAProxy, and bc for the
# step's ratios (socat talks to HAProxy's admin socket, taskset pins nodes).
BALANCED_CLUSTER_PACKAGES=("${GALERA_PACKAGES[@]}" haproxy bc util-linux)
# What the arm64 cross build and its runs under qemu need on an amd64
# machine (after ensure_foreign_architecture arm64). The arm64 server and
# the libraries that the programs run against come from a sysroot made of
# downloaded packages (scripts/lib/arm64_sysroot.sh), not from these.
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libargon2-dev:arm64 libsodium-dev:arm64
  libgtest-dev:arm64)

# The module's system package (mariadb-plugin-argon2id) is one per root:
# two runs in one root install and remove the same package. Each step that
# installs or removes it holds this lock for its whole run, waiting up to
# PACKAGE_LOCK_WAIT seconds (default 1800) for another run to be done. A
# root has its own dpkg database and its own /run, so a lock there is
# enough. A step started by a holder (test_cleanup.sh runs the package
# step) has the lock already. False when the wait ran out.
#   hold_package_lock
hold_package_lock() {
  [ -z "${ARGON2ID_UDF_PACKAGE_LOCK_HELD:-}" ] || return 0
  local path=/run/lock/argon2id-udf-system-package.lock
  [ -w /run/lock ] || path=/tmp/argon2id-udf-system-package.lock
  exec {PACKAGE_LOCK}>>"$path"
  if ! flock -n "$PACKAGE_LOCK"; then
    echo "== waiting for another run to be done with the system package ($path)"
    flock -w "${PACKAGE_LOCK_WAIT:-1800}" "$PACKAGE_LOCK" || return 1
  fi
  export ARGON2ID_UDF_PACKAGE_LOCK_HELD=1
  # Freed by name: the servers a step starts inherit the descriptor.
  on_exit "flock -u $PACKAGE_LOCK"
}

# The distribution's server, as its service starts it, listens on
# 127.0.0.1:3306, and every root on a host shares the host's network: two
# runs that start it at once (autopkgtest in two fresh roots) take the one
# port, and the later server cannot start. A step that starts the service
# holds this lock, on a file of the host's /sys (a root has a /run of its
# own), waiting up to PACKAGE_LOCK_WAIT seconds, and then needs the port
# free: a server that listens there outside this root (the host's own, say)
# is not this run's to stop. False, with SERVICE_PORT_BUSY saying why, when
# the wait ran out or the port is taken.
#   hold_service_port
SERVICE_PORT=3306
hold_service_port() {
  exec {SERVICE_PORT_LOCK}<"/sys/class/net/lo/ifindex"
  if ! flock -n "$SERVICE_PORT_LOCK"; then
    echo "== waiting for another run on this host to be done with port $SERVICE_PORT"
    flock -w "${PACKAGE_LOCK_WAIT:-1800}" "$SERVICE_PORT_LOCK" || {
      SERVICE_PORT_BUSY="another run on this host has held port $SERVICE_PORT for ${PACKAGE_LOCK_WAIT:-1800} s"
      return 1
    }
  fi
  on_exit "flock -u $SERVICE_PORT_LOCK"
  if port_listening "$SERVICE_PORT"; then
    SERVICE_PORT_BUSY="a server outside this run listens on port $SERVICE_PORT, which the service binds"
    return 1
  fi
}

# port_listening PORT: true when a TCP socket of this host listens on PORT
# (from /proc/net, which shows the network's sockets whichever root reads it).
port_listening() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v port="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 3) == port { found = 1 }
    END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
