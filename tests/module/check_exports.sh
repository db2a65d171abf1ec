#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Fails unless the module's dynamic symbol table defines exactly the six
# entry points the server looks up.
set -eu
module=$1
expected='argon2_password
argon2_password_deinit
argon2_password_init
argon2_pverify
argon2_pverify_deinit
argon2_pverify_init'
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the six entry points:"
  printf '%s\n' "$actual"
  exit 1
fi
echo "exports: the six entry points and nothing else"
