#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Checks the Depends of the module's .deb: it must name the Debian package
# of every library the module links (as dpkg-shlibdeps finds them) and the
# MariaDB server series the module was built for.
#   check_package_depends.sh DEB MODULE SERVER_VERSION [MULTIARCH]
# SERVER_VERSION is the server headers' version, e.g. 10.11.19-MariaDB; the
# module's records must match that series, so Depends must hold
# mariadb-server-core (>= 1:10.11) and (<< 1:10.12).
# MULTIARCH (e.g. aarch64-linux-gnu) is given for a module built for another
# architecture, which ldd cannot resolve: its libraries are then looked for
# in that architecture's multiarch directories.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
[ $# -ge 3 ] || die "usage: check_package_depends.sh DEB MODULE SERVER_VERSION [MULTIARCH]"
deb=$1 module=$2 server_version=$3 multiarch=${4:-}
depends=$(dpkg-deb -f "$deb" Depends)

names() {
  local package=$1 what=$2
  if grep -Eq "(^|, )$package( \(|,|$)" <<<"$depends"; then
    pass "Depends names $package ($what)"
  else
    fail "Depends does not name $package ($what): $depends"
  fi
}

# The package that owns a file, whichever of its /usr-merged paths dpkg
# has it under.
owner() {
  local path
  for path in "$1" "$(readlink -f "$1")" "/usr$1" "${1#/usr}"; do
    dpkg-query -S "$path" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}

# Where the dynamic loader would find SONAME for the module.
library_path() {
  local soname=$1 dir
  if [ -z "$multiarch" ]; then
    ldd "$module" | awk -v s="$soname" '$1 == s { print $3 }'
    return
  fi
  for dir in "/lib/$multiarch" "/usr/lib/$multiarch" /lib /usr/lib; do
    [ -e "$dir/$soname" ] && { echo "$dir/$soname"; return; }
  done
}

for soname in $(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(library_path "$soname")
  package=$(owner "$path") || {
    fail "no Debian package owns $soname ($path)"
    continue
  }
  names "$package" "$soname"
done

series=$(grep -oE '^[0-9]+\.[0-9]+' <<<"$server_version")
next="${series%.*}.$((${series#*.} + 1))"
for bound in ">= 1:$series" "<< 1:$next"; do
  if grep -Fq "mariadb-server-core ($bound)" <<<"$depends"; then
    pass "Depends holds mariadb-server-core ($bound)"
  else
    fail "Depends lacks mariadb-server-core ($bound): $depends"
  fi
done
finish_checks
