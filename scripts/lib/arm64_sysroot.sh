# SPDX-License-Identifier: BSD-3-Clause
# Makes the directory of Debian's arm64 packages that qemu-aarch64 runs
# arm64 programs against (sourced by scripts/steps/test_arm64.sh, after
# scripts/lib/common.sh):
#   arm64_sysroot DIR   fills DIR unless it is already complete
# DIR gets mariadb-server-core:arm64 (the server, its messages, its
# libraries) and the runtime libraries of the module and the unit tests,
# unpacked with dpkg-deb -x from packages that apt-get downloads: nothing
# is installed on the machine. A file DIR/.complete lists what went in, so
# a later run reuses DIR as long as the list is unchanged, i.e. until the
# release's packages change.

# The roots; their dependencies follow from apt.
ARM64_SYSROOT_ROOTS=(mariadb-server-core:arm64 libargon2-1:arm64 libsodium23:arm64 libstdc++6:arm64)

# Every package the roots need, with their versions. Alternatives are all
# listed by apt-cache; libelogind0 is the one that stands in for libsystemd0
# and is left out, since both carry the same library.
arm64_sysroot_packages() {
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${ARM64_SYSROOT_ROOTS[@]}" 2>/dev/null |
    grep -E '^[a-z0-9]' | grep -v '^libelogind0' | sort -u |
    while read -r package; do
      printf '%s=%s\n' "$package" "$(apt-cache policy "$package" | sed -n 's/^  Candidate: //p')"
    done
}

arm64_sysroot() {
  local dir=$1 wanted
  wanted=$(arm64_sysroot_packages) || return 1
  if [ -f "$dir/.complete" ] && [ "$(cat "$dir/.complete")" = "$wanted" ]; then
    echo "== arm64 sysroot: $dir (cached)"
    return 0
  fi
  echo "== arm64 sysroot: making $dir from $(wc -l <<<"$wanted") packages"
  # Made beside DIR and moved into place whole, so that a run that stops
  # half-way leaves no DIR that looks complete. apt-get download writes into
  # the current directory, as the _apt user when it runs as root.
  local new debs deb
  new=$(mktemp -d "$dir.new.XXXXXX") || return 1
  on_exit "rm -rf '$new'"
  make_temp_dir debs arm64-debs
  chmod 755 "$new" && chmod 777 "$debs"
  # Package lists older than the mirror name versions it no longer has:
  # read them again once and ask for the versions they name then.
  if ! (cd "$debs" && apt-get download -qq $wanted); then
    echo "== arm64 sysroot: download failed; reading the package lists again"
    apt-get update -qq $APT_WAIT && wanted=$(arm64_sysroot_packages) &&
      (cd "$debs" && apt-get download -qq $wanted) || return 1
  fi
  for deb in "$debs"/*.deb; do
    dpkg-deb -x "$deb" "$new" || return 1
  done
  echo "$wanted" >"$new/.complete"
  rm -rf "$dir" && mv "$new" "$dir"
}
