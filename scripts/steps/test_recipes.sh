#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the SQL of docs/recipes.md against a private server with the module
# in BUILD_DIR: every named ```sql block of the page, taken from the page
# itself, with what it stores checked by tests/recipes/check_recipes.py
# against argon2-cffi and the argon2 tool. A block without a name, or one
# the checks do not run, fails the step.
#   scripts/steps/test_recipes.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
. "$REPO/scripts/lib/doc_blocks.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
page=$REPO/docs/recipes.md
make_temp_dir work recipes

unnamed=$(doc_unnamed_blocks "$page")
[ -z "$unnamed" ] || die "docs/recipes.md has SQL blocks without a name, at lines:" $unnamed
mkdir "$work/blocks"
for name in $(doc_block_names "$page"); do
  doc_block "$page" "$name" >"$work/blocks/$name.sql"
done
echo "$(ls "$work/blocks" | wc -l) SQL blocks from docs/recipes.md"

start_private_server "$build"
sql <"$REPO/sql/install.sql"
sql -e "CREATE DATABASE recipes"
/usr/bin/python3 "$REPO/tests/recipes/check_recipes.py" "$SOCKET" "$work/blocks"
