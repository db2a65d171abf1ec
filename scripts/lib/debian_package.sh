# SPDX-License-Identifier: BSD-3-Clause
# Builds the Debian package from debian/ as a user does, and reads what
# lintian says of it (sourced after common.sh):
#   build_debian_package DIR [VERSION [ARCH]]
#       copies the repository's files (not git's, not the build
#       directories) into DIR/src, puts a changelog entry for VERSION on top when VERSION is
#       not empty, installs missing build dependencies with apt-get
#       build-dep, and runs dpkg-buildpackage -us -uc -b, cross-building
#       for ARCH when given (-a ARCH); dpkg-buildpackage writes its files
#       into DIR. Sets PACKAGE_CHANGES
#       to the .changes file and PACKAGE_DEB to the module's .deb. Fails
#       when the build leaves a file in the tree that .gitignore does not
#       cover (checked where the repository is a git checkout).
#   lintian_clean CHANGES
#       runs lintian --pedantic on CHANGES and its files; false when it
#       reports an error or a warning
# Building from a copy keeps the clone free of debhelper's work files, and
# dpkg-buildpackage puts its results beside the source directory.
DEBIAN_BINARY_PACKAGE=mariadb-plugin-argon2id

build_debian_package() {
  local dir=$1 version=${2:-} arch=${3:-}
  rm -rf "$dir"
  mkdir -p "$dir/src"
  # Everything but git's files and the build directories (.gitignore's),
  # without needing git itself, which a machine that got the tree another
  # way may lack.
  tar -C "$REPO" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
    tar -xf - -C "$dir/src"
  if [ -n "$version" ]; then
    local source_name entry
    source_name=$(sed -n 's/^Source: *//p' "$dir/src/debian/control")
    entry=$(printf '%s (%s) unstable; urgency=medium\n\n  * Test build.\n\n -- %s  %s\n\n' \
      "$source_name" "$version" \
      "$(sed -n 's/^Maintainer: *//p' "$dir/src/debian/control")" "$(date -R)")
    printf '%s\n' "$entry" | cat - "$dir/src/debian/changelog" >"$dir/changelog.new"
    mv "$dir/changelog.new" "$dir/src/debian/changelog"
  fi
  if ! (cd "$dir/src" && dpkg-checkbuilddeps ${arch:+-a "$arch"} 2>/dev/null); then
    echo "== installing the package's build dependencies (apt-get build-dep)"
    (cd "$dir/src" && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq $APT_WAIT \
      ${arch:+--host-architecture "$arch"} ./ >/dev/null) ||
      die "apt-get build-dep could not install the build dependencies"
  fi
  (cd "$dir/src" && dpkg-buildpackage -us -uc -b ${arch:+-a "$arch"} >"$dir/build.log" 2>&1) ||
    { tail -n 30 "$dir/build.log"; die "dpkg-buildpackage failed (log: $dir/build.log)"; }
  local unignored
  unignored=$(build_files_not_ignored "$dir/src")
  [ -z "$unignored" ] ||
    die "dpkg-buildpackage left files that .gitignore does not cover:" $unignored
  PACKAGE_CHANGES=$(ls "$dir"/*.changes)
  PACKAGE_DEB=$(ls "$dir/$DEBIAN_BINARY_PACKAGE"_*.deb)
  local debug_packages=("$dir"/*-dbgsym_*.deb)
  [ -e "${debug_packages[0]}" ] || die "dpkg-buildpackage made no -dbgsym package"
  echo "built $(basename "$PACKAGE_DEB") and $(basename "${debug_packages[0]}")"
}

# build_files_not_ignored TREE: the files in TREE, a copy of the repository
# that a build ran in, that git neither tracks nor ignores and that the
# repository itself does not have (a developer's own untracked files come
# along in the copy). Building in a clone, as the README shows, must leave
# `git status` clean.
build_files_not_ignored() {
  local tree=$1 path
  git -C "$REPO" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  git -C "$REPO" --work-tree="$tree" ls-files --others --exclude-standard --directory |
    while IFS= read -r path; do
      [ -e "$REPO/$path" ] || printf '%s\n' "$path"
    done
}

lintian_clean() {
  local changes=$1 report scratch
  # lintian of Debian 12 leaves a cache file (mldbm-elf-*) in TMPDIR: it
  # gets a directory of its own, removed on exit.
  make_temp_dir scratch lintian
  # As root lintian says it would rather not run so; that line is no finding.
  report=$(TMPDIR=$scratch lintian --pedantic -I "$changes" 2>&1 |
    grep -v '^running with root privileges') || true
  echo "lintian --pedantic -I $(basename "$changes"):"
  if [ -n "$report" ]; then printf '%s\n' "$report"; else echo "  (nothing)"; fi
  ! grep -Eq '^[EW]: ' <<<"$report"
}
