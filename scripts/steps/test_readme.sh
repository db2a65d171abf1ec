#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs the README's examples against a private server: every ```sql block
# of the README and then of the pages it sends a DBA to for SQL (the
# pages below), in order, in one session, with the answers checked; then
# the ```php block with server-side prepared statements (PDO without
# emulation).
#   scripts/steps/test_readme.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
repo=$REPO
build=$(absolute_dir "${1:-$BUILD_DIR}")
make_temp_dir work readme

# The README and then the pages whose SQL runs on the README's tables.
pages=("$repo/README.md" "$repo/docs/arguments.md" "$repo/docs/resources.md"
  "$repo/docs/cluster.md")

# Prints the fenced blocks of one language, in order, from those pages.
blocks() {
  awk -v lang="$1" '
    $0 == "```" lang { inside = 1; next }
    inside && $0 == "```" { inside = 0; print ""; next }
    inside { print }' "${pages[@]}"
}

start_private_server "$build"
sql <"$repo/sql/install.sql"
sql -e "CREATE DATABASE readme"

blocks sql >"$work/examples.sql"
echo "running $(grep -c ';$' "$work/examples.sql") SQL statements from the README"
sql --batch readme <"$work/examples.sql" >"$work/answers.tsv"

expect() {
  local column=$1 want=$2 got
  got=$(awk -v c="$column" 'take { print; take = 0 } $0 == c { take = 1 }' "$work/answers.tsv")
  [ -n "$got" ] || { fail "no answer named $column"; return; }
  while IFS= read -r value; do
    if [[ $value == $want ]]; then
      pass "$column = $value"
    else
      fail "$column = $value, expected $want"
    fi
  done <<<"$got"
}
# The salt-given example must equal what the reference argon2 tool computes.
reference=$(printf '%s' pw | argon2 'a fixed salt' -id -t 2 -k 1024 -p 1 -l 16 -e)
expect ok 1
expect reproducible "$reference"
expect with_secret_key 1
expect rfc9106_second_choice '$argon2id$v=19$m=65536,t=3,p=4$'*

blocks php >"$work/example.php"
cat >>"$work/example.php" <<PHP
\$db = new PDO('mysql:unix_socket=$SOCKET;dbname=readme', 'root', '', [
    PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
    PDO::ATTR_EMULATE_PREPARES => false,
]);
\$accounts = new Accounts(\$db);
\$accounts->signUp('carol', 'hunter2 but longer');
\$accounts->signUp('dan', 'correct horse');
\$answers = [
    'right password' => \$accounts->checkLogin('carol', 'hunter2 but longer') === true,
    'wrong password' => \$accounts->checkLogin('carol', 'hunter3 but longer') === false,
    'unknown user' => \$accounts->checkLogin('mallory', 'hunter2 but longer') === false,
    'another user' => \$accounts->checkLogin('dan', 'correct horse') === true,
    'right password again' => \$accounts->checkLogin('carol', 'hunter2 but longer') === true,
];
\$failed = 0;
foreach (\$answers as \$case => \$right) {
    echo (\$right ? 'ok' : 'FAIL') . ": PHP example, \$case\n";
    \$failed += \$right ? 0 : 1;
}
exit(\$failed);
PHP
php "$work/example.php" || fail "the PHP example"

finish_checks "README examples: all answers as documented"
