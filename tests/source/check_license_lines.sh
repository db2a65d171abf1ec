#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Every source file of the tree names its license in its first lines (the
# second where the first is a #! or <?php line), so that a file copied out
# of the tree still says under what terms.
#   check_license_lines.sh SOURCE_DIR
# Reads the files git tracks; exits 77 (skipped) outside a git checkout.
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
missing=0
while IFS= read -r -d '' file; do
  case $file in
    *.cc | *.h | *.c | *.go | *.js | *.php | *.map | *.sh | *.py | *.cmake | *.test | *.inc | \
      *.pm | *.cnf | *.cfg | *.sql | */CMakeLists.txt | CMakeLists.txt | debian/rules | \
      debian/tests/server | .ci/run) ;;
    *) continue ;;
  esac
  [ -f "$file" ] || continue
  if ! head -n 2 "$file" | grep -q 'SPDX-License-Identifier: BSD-3-Clause'; then
    echo "no SPDX-License-Identifier line at the top of $file"
    missing=$((missing + 1))
  fi
done < <(git ls-files -z)
[ "$missing" -eq 0 ] || exit 1
echo "every source file names its license"
