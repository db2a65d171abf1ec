#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Interoperability through a real server, both ways: strings that
# argon2_password writes are checked by PHP's password_verify, libsodium
# (PHP's sodium extension) and Python's argon2-cffi; strings that those
# write are checked by argon2_pverify. (The argon2 command-line tool and
# libargon2 are covered by the unit and mysql-test-run suites.)
#   scripts/steps/test_interop.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
python=/usr/bin/python3

start_private_server "$build"
sql <"$REPO/sql/install.sql"

password='interop pässwörd'
wrong='interop password'
verify_in_server() {
  sql -N -e "SELECT argon2_pverify(CONVERT('$1' USING utf8mb4), '$2')"
}

echo "== our strings, checked by the others"
while read -r label args; do
  hash=$(sql -N -e "SELECT argon2_password(CONVERT('$password' USING utf8mb4)$args)")
  for who in php_password_verify python_argon2_cffi php_sodium; do
    # libsodium reads one lane and 16-byte salts only.
    if [ "$who" = php_sodium ] && [ "$label" != defaults ] && [ "$label" != "m=1024,t=1" ]; then continue; fi
    case $who in
      php_password_verify) run() { php -r 'echo password_verify($argv[1], $argv[2]) ? 1 : 0;' "$1" "$hash"; } ;;
      php_sodium) run() { php -r 'echo sodium_crypto_pwhash_str_verify($argv[2], $argv[1]) ? 1 : 0;' "$1" "$hash"; } ;;
      python_argon2_cffi) run() { "$python" -c '
import sys, argon2
try:
    print(1 if argon2.PasswordHasher().verify(sys.argv[2], sys.argv[1]) else 0, end="")
except argon2.exceptions.VerifyMismatchError:
    print(0, end="")' "$1" "$hash"; } ;;
    esac
    check_equal "$who accepts our $label string" "$(run "$password")" 1
    check_equal "$who refuses a wrong password for our $label string" "$(run "$wrong")" 0
  done
done <<'CASES'
defaults
m=1024,t=1 , NULL, NULL, 1024, 1, 1
p=4,len=64 , NULL, NULL, 1024, 2, 4, 64
8-byte-salt,len=16 , NULL, 'saltsalt', 2048, 1, 1, 16
32-byte-salt , NULL, REPEAT('s', 32), 1024, 3, 2
CASES

echo "== their strings, checked by argon2_pverify"
declare -A theirs
theirs[php_password_hash]=$(php -r 'echo password_hash($argv[1], PASSWORD_ARGON2ID, ["memory_cost" => 2048, "time_cost" => 2, "threads" => 1]);' "$password")
theirs[php_sodium]=$(php -r 'echo sodium_crypto_pwhash_str($argv[1], 2, 4 * 1024 * 1024);' "$password")
theirs[python_argon2_cffi]=$("$python" -c '
import sys, argon2
print(argon2.PasswordHasher(time_cost=1, memory_cost=1024, parallelism=4, hash_len=24, salt_len=20).hash(sys.argv[1]), end="")' "$password")
for who in "${!theirs[@]}"; do
  hash=${theirs[$who]}
  echo "$who: $hash"
  check_equal "argon2_pverify accepts the $who string" "$(verify_in_server "$password" "$hash")" 1
  check_equal "argon2_pverify refuses a wrong password for the $who string" "$(verify_in_server "$wrong" "$hash")" 0
done

finish_checks "interoperability: every check passed"
