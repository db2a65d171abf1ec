# Installs Debian packages that are missing, and only those. Sourced by the
# demo and the test command.
#   ensure_packages PKG...
# Packages are installed with a temporary policy-rc.d that keeps their
# services (mariadb-server's among them) from starting: these scripts run
# private servers of their own and leave nothing running.

package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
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
  local policy=/usr/sbin/policy-rc.d own_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && own_policy=1
  fi
  local status=0
  { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null; } || status=$?
  [ -n "$own_policy" ] && rm -f "$policy"
  if [ $status -ne 0 ]; then
    echo "apt-get could not install: ${missing[*]}" >&2
    return $status
  fi
}

# What building the module needs.
BUILD_PACKAGES=(cmake g++ make pkg-config libargon2-dev libsodium-dev libmariadbd-dev)
# What running a private server needs.
SERVER_PACKAGES=(mariadb-server-core mariadb-client)
# What the programs that drive a server as a client need.
CLIENT_PACKAGES=(libmariadb-dev)
# What the tests need besides.
TEST_PACKAGES=("${CLIENT_PACKAGES[@]}" libgtest-dev binutils mariadb-test argon2 php-cli php-mysql
  python3-argon2 clang libclang-rt-14-dev)
# What the three-node Galera tests need: the provider library, and for the
# mariabackup state transfer its script (in mariadb-server), mariabackup,
# socat to stream it and ss to watch its port.
GALERA_PACKAGES=(mariadb-server galera-4 mariadb-backup socat iproute2)
