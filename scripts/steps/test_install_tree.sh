#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs from the build tree as the README's "Or straight from the build
# tree" block says, taking the commands from the README itself: in a copy
# of the repository (no build directories), with the install staged under
# a DESTDIR of its own instead of the machine's /. Checks that the module
# lands where the server looks (/usr/lib/mysql/plugin) with no symbol
# table or debug sections, and that the block's own `mariadb < PATH` finds
# install.sql at PATH; then registers from it in a private server loading
# the staged module, hashes, verifies and unregisters.
#   scripts/steps/test_install_tree.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}"
make_temp_dir work install-tree
export DESTDIR=$work/root

# The ```sh block that follows the README's line "Or straight from the
# build tree:".
awk '/^Or straight from the build tree:$/ { after = 1; next }
     after && $0 == "```sh" { inside = 1; next }
     inside && $0 == "```" { exit }
     inside { print }' "$REPO/README.md" >"$work/block.sh"
grep -q '^cmake --install' "$work/block.sh" || die "no install block found in the README"
echo "== the README's commands:"
cat "$work/block.sh"

mkdir "$work/tree"
tar -C "$REPO" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
  tar -xf - -C "$work/tree"
grep -v '^mariadb ' "$work/block.sh" >"$work/build.sh"
echo "== building and installing under $DESTDIR"
(cd "$work/tree" && CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) bash -e "$work/build.sh" >"$work/build.log" 2>&1) ||
  { tail -n 30 "$work/build.log"; die "the README's build commands failed"; }

module=$DESTDIR/usr/lib/mysql/plugin/argon2id_udf.so
[ -f "$module" ] || die "no module at /usr/lib/mysql/plugin/argon2id_udf.so"
if readelf -SW "$module" | grep -Eq ' \.(symtab|debug_[a-z]+) '; then
  fail "the installed module keeps a symbol table or debug sections: not stripped"
else
  pass "the module is in /usr/lib/mysql/plugin, stripped"
fi
registering=$(sed -n 's/^mariadb < \(\/[^ ]*\).*/\1/p' "$work/block.sh")
[ -n "$registering" ] || die "the README's block registers with no 'mariadb < PATH'"
if [ -f "$DESTDIR$registering" ]; then
  pass "the block's $registering is where cmake --install put it"
else
  fail "no $registering after cmake --install (installed: $(cd "$DESTDIR" && find . -name '*.sql'))"
  finish_checks
fi

start_private_server "$DESTDIR/usr/lib/mysql/plugin"
sql <"$DESTDIR$registering"
hash=$(sql -N -e "SELECT argon2_password('tree install', NULL, NULL, 1024, 1, 1)")
check_equal "right password" "$(sql -N -e "SELECT argon2_pverify('tree install', '$hash')")" 1
check_equal "wrong password" "$(sql -N -e "SELECT argon2_pverify('tree installs', '$hash')")" 0
sql <"$(dirname "$DESTDIR$registering")/uninstall.sql"
check_equal "functions left after uninstall.sql" \
  "$(sql -N -e "SELECT COUNT(*) FROM mysql.func WHERE name LIKE 'argon2%'")" 0
finish_checks "installing from the build tree: as the README says"
