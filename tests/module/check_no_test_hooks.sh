#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Fails when the module carries the engine's test hooks (namespace
# test_hooks, src/engine/test_hooks.h), which only the tests' build of the
# engine has. Skipped (77) when the module's symbol table has been
# stripped, as nothing could be seen there.
set -eu
module=$1
symbols=$(nm -C "$module" 2>/dev/null || true)
if ! printf '%s\n' "$symbols" | grep -q ' plan_fill('; then
  echo "the module has no symbol table to look in"
  exit 77
fi
found=$(printf '%s\n' "$symbols" | grep -F ' test_hooks::' || true)
if [ -n "$found" ]; then
  echo "the module carries test hooks:"
  printf '%s\n' "$found"
  exit 1
fi
echo "test hooks: none in the module"
