#!/usr/bin/env bash
# Runs the SQL of docs/recipes.md against a private server with the module
# in BUILD_DIR (default build): every named ```sql block of the page, taken
# from the page itself, with what it stores checked by
# tests/recipes/check_recipes.py against argon2-cffi and the argon2 tool.
# A block without a name, or one the checks do not run, fails the step.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
page=$repo/docs/recipes.md
. "$repo/scripts/private_server.sh"
. "$repo/scripts/doc_blocks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-recipes.XXXXXX")
on_exit 'rm -rf "$work"'

unnamed=$(doc_unnamed_blocks "$page")
if [ -n "$unnamed" ]; then
  echo "FAIL: ${page#$repo/} has SQL blocks without a name, at lines:" $unnamed
  exit 1
fi
mkdir "$work/blocks"
for name in $(doc_block_names "$page"); do
  doc_block "$page" "$name" >"$work/blocks/$name.sql"
done
echo "$(ls "$work/blocks" | wc -l) SQL blocks from ${page#$repo/}"

start_private_server "$build"
sql <"$repo/sql/install.sql"
sql -e "CREATE DATABASE recipes"
/usr/bin/python3 "$repo/tests/recipes/check_recipes.py" "$SOCKET" "$work/blocks"
