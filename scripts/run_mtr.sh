#!/bin/sh
# Runs the mysql-test-run suite in tests/mtr against a real server that
# loads the module from the build directory.
#
#   scripts/run_mtr.sh [BUILD_DIR] [MTR_OPTIONS_OR_TEST_NAMES...]
#
# The servers run with freed memory scrubbed (GLIBC_TUNABLES below).
#
# BUILD_DIR (default: build/ at the top of the repository) must hold
# argon2id_udf.so; it becomes the server's plugin directory, so nothing is
# copied into system directories. Everything else goes to mysql-test-run.pl
# unchanged, e.g. --record, --verbose, or test names. With --record and no
# test names all tests of the suite are recorded. Each test registers the
# functions itself and drops them at its end.
#
# The test framework (Debian package mariadb-test; MTR_DIR overrides where
# it is looked for) and the reference hasher /usr/bin/argon2 (package
# argon2) must be installed, and `localhost` must resolve: mysql-test-run's
# servers listen on 127.0.0.1 ports. Runs as root, as CI does. The var
# directory is a fresh temporary one, removed on exit; set KEEP_VARDIR=1 to
# keep it for the server logs.
#
# mysql-test-run cuts a --suite value at its first hyphen, so the suite is
# handed to it through a symbolic link in a temporary directory whose path
# has none: clones in paths such as ~/src/my-clone work too.
set -eu

repo_root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$repo_root/build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build_dir=$1
  shift
fi
build_dir=$(cd "$build_dir" && pwd)
suite_dir=$repo_root/tests/mtr
. "$repo_root/scripts/mtr_framework.sh"
mtr_dir=$(mtr_framework_dir)

if [ ! -f "$build_dir/argon2id_udf.so" ]; then
  echo "run_mtr.sh: $build_dir/argon2id_udf.so not found; build first" >&2
  exit 2
fi
if [ ! -f "$mtr_dir/mysql-test-run.pl" ]; then
  echo "run_mtr.sh: $mtr_dir/mysql-test-run.pl not found (package mariadb-test)" >&2
  exit 2
fi
if [ ! -x /usr/bin/argon2 ]; then
  echo "run_mtr.sh: /usr/bin/argon2 not found (package argon2)" >&2
  exit 2
fi
if ! getent hosts localhost >/dev/null; then
  echo "run_mtr.sh: the host name 'localhost' does not resolve on this machine;" >&2
  echo "run_mtr.sh: mysql-test-run needs it (add '127.0.0.1 localhost' to /etc/hosts)" >&2
  exit 2
fi

# mysql-test-run refuses --record without test names: name them all.
record=no
names=no
for arg in "$@"; do
  case $arg in
    --record) record=yes ;;
    -*) ;;
    *) names=yes ;;
  esac
done
if [ "$record" = yes ] && [ "$names" = no ]; then
  for test_file in "$suite_dir"/t/*.test; do
    name=$(basename "$test_file" .test)
    set -- "$@" "$name"
  done
fi

vardir=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-mtr.XXXXXX")
link_dir=
cleanup() {
  [ -z "$link_dir" ] || rm -rf "$link_dir"
  if [ "${KEEP_VARDIR:-0}" = 1 ]; then
    echo "run_mtr.sh: var directory kept in $vardir" >&2
  else
    rm -rf "$vardir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

case $suite_dir in
  *-*)
    link_dir=$(mktemp -d /tmp/argon2idmtrXXXXXX)
    ln -s "$suite_dir" "$link_dir/argon2id"
    suite_dir=$link_dir/argon2id
    ;;
esac

# Freed memory is scrubbed, as in the server's debug builds, so that a read
# of an argument buffer the server has already freed gives wrong answers
# instead of passing by allocator luck. The servers inherit it.
export GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165

# Time limits in minutes, so that a test that hangs (a computation the
# server cannot stop, a statement that never returns) fails with its name.
# Each test takes a few seconds here, under AddressSanitizer too; the
# limits leave room for slow machines. MTR_TESTCASE_TIMEOUT and
# MTR_SUITE_TIMEOUT change them, as they do for mysql-test-run itself.
testcase_timeout=${MTR_TESTCASE_TIMEOUT:-10}
suite_timeout=${MTR_SUITE_TIMEOUT:-30}

status=0
(
  cd "$mtr_dir" &&
  perl mysql-test-run.pl \
    --suite="$suite_dir" \
    --mysqld=--plugin-dir="$build_dir" \
    --vardir="$vardir" \
    --parallel=auto \
    --force \
    --testcase-timeout="$testcase_timeout" \
    --suite-timeout="$suite_timeout" \
    "$@"
) || status=$?
exit "$status"
