# SPDX-License-Identifier: BSD-3-Clause
# What every script shares; each sources it first, by its own place:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"          (scripts/)
#   . "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"       (scripts/steps/)
#   . "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh" (bench/)
# It sets strict mode (errors end the script unless a caller tests them),
# finds the repository, names every build directory, and gives one way each
# to stop with an error, to make a temporary directory that is removed on
# exit, to configure and build, and to count checks.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$REPO/scripts/lib/on_exit.sh"
. "$REPO/scripts/lib/packages.sh"

# One variable per build directory, each of which the environment may set:
#   BUILD_DIR           the module and unit tests (test command, demo, server suites)
#   SANITIZE_BUILD_DIR  the same under ASan, UBSan and LSan
#   TSAN_BUILD_DIR      the engine's tests under TSan
#   BUILD_TYPES_PREFIX  prefix of the Debug, Release, ... builds of the module checks
#   FUZZ_BUILD_DIR      the libFuzzer targets (clang)
#   LOAD_BUILD_DIR      the load test programs
#   BENCH_BUILD_DIR     the benchmarks (Release)
#   PACKAGE_BUILD_DIR   the Debian package
#   UPGRADE_BUILD_DIR   the two versions of the package's upgrade test
#   ARM64_BUILD_DIR     the arm64 cross build and its package
: "${BUILD_DIR:=$REPO/build}"
: "${SANITIZE_BUILD_DIR:=$BUILD_DIR-sanitize}"
: "${TSAN_BUILD_DIR:=$BUILD_DIR-tsan}"
: "${BUILD_TYPES_PREFIX:=$BUILD_DIR}"
: "${FUZZ_BUILD_DIR:=$REPO/build-fuzz}"
: "${LOAD_BUILD_DIR:=$REPO/build-load}"
: "${BENCH_BUILD_DIR:=$REPO/build-bench}"
: "${PACKAGE_BUILD_DIR:=$REPO/build-package}"
: "${UPGRADE_BUILD_DIR:=$REPO/build-package-upgrade}"
: "${ARM64_BUILD_DIR:=$REPO/build-arm64}"

# Ends the script with a message on stderr, named after the script.
die() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# make_temp_dir VAR LABEL: a new directory under $TMPDIR (default /tmp),
# removed when the script exits, into the variable VAR.
make_temp_dir() {
  local made
  made=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-$2.XXXXXX")
  on_exit "rm -rf '$made'"
  printf -v "$1" '%s' "$made"
}

# configure DIR CMAKE_OPTION...: configures this repository in DIR, quietly.
configure() {
  local dir=$1
  shift
  cmake -S "$REPO" -B "$dir" "$@" >/dev/null
}

# build_targets DIR [TARGET...]: builds DIR (the given targets, or all) on every CPU.
build_targets() {
  local dir=$1 targets=()
  shift
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >/dev/null
}

# An existing directory as an absolute path; stops when there is none.
absolute_dir() {
  [ -d "$1" ] || die "$1: no such directory"
  (cd "$1" && pwd)
}

# vm.nr_hugepages of the 2 MiB pages, a setting of the whole host. Its file
# in /sys is also the lock that every run on the host takes before it
# changes the setting: a chroot has a /run and a proc of its own (other
# inodes), but the host's /sys.
HUGE_PAGES_SETTING=/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages

# keep_huge_pages_setting: takes the lock (waiting up to 10 minutes for
# another run), notes the setting into HUGE_PAGES_BEFORE and, when the
# script exits, puts it back and frees the lock. The caller changes it
# through $HUGE_PAGES_SETTING (root only). The lock is freed by name, not
# by closing: the servers a script starts inherit its descriptor.
keep_huge_pages_setting() {
  exec {HUGE_PAGES_LOCK}<"$HUGE_PAGES_SETTING"
  flock -w 600 "$HUGE_PAGES_LOCK" ||
    die "another run has held the lock on $HUGE_PAGES_SETTING for 10 minutes"
  HUGE_PAGES_BEFORE=$(cat "$HUGE_PAGES_SETTING")
  on_exit "flock -u $HUGE_PAGES_LOCK"
  on_exit "echo $HUGE_PAGES_BEFORE > $HUGE_PAGES_SETTING"
}

# Checks that count: pass and fail print a line each; finish_checks ends
# the script with status 1 when any check failed. skip says that a part
# could not run here, and why; under the test command (which names a file
# in STEP_SKIPS for each step) the reason is kept there too, and a step
# that passed with a part skipped is counted as skipped, not passed.
CHECK_PASSES=0
CHECK_FAILURES=0
pass() {
  echo "ok: $*"
  CHECK_PASSES=$((CHECK_PASSES + 1))
}
fail() {
  echo "FAIL: $*"
  CHECK_FAILURES=$((CHECK_FAILURES + 1))
}
skip() {
  echo "skipped: $*"
  [ -z "${STEP_SKIPS:-}" ] || echo "$*" >>"$STEP_SKIPS"
}
# check_equal LABEL GOT WANT
check_equal() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got $2, expected $3"; fi
}
# finish_checks [MESSAGE]: MESSAGE is printed when every check passed.
finish_checks() {
  if [ "$CHECK_FAILURES" -ne 0 ]; then
    echo "$CHECK_FAILURES check(s) failed"
    exit 1
  fi
  [ $# -eq 0 ] || echo "$*"
}
