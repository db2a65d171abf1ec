# SPDX-License-Identifier: BSD-3-Clause
# What the runners of the server suites share (sourced after common.sh): where
# mysql-test-run is, the checks before a run, and the run itself.
#   mtr_framework_dir                 where mysql-test-run.pl is: $MTR_DIR
#                                     when set, else where Debian 12
#                                     (MariaDB 10.11) or 13 (11.8) keeps it
#   mtr_check_ready BUILD_DIR FILE... stops, with exit status 2, when the
#                                     module, mysql-test-run, one of the
#                                     FILEs or a resolving `localhost` is
#                                     missing
#   mtr_prepare_run SUITE NEEDS ARG...
#       the start of every runner: MTR_SUITE_DIR becomes tests/SUITE,
#       MTR_BUILD_DIR the first ARG when it is a directory (else
#       $BUILD_DIR), made absolute, and MTR_ARGS the other ARGs; then
#       mtr_check_ready with the files NEEDS names (space-separated)
#   mtr_has_test_names ARG...         true when an ARG names a test
#   mtr_suite_tests SUITE_DIR [SKIP]  the suite's test names but SKIP
#   run_mtr_suite SUITE_DIR BUILD_DIR PARALLEL TESTCASE_MIN SUITE_MIN ARG...
#       runs the suite with every server loading the module from BUILD_DIR,
#       each test limited to TESTCASE_MIN minutes and the suite to
#       SUITE_MIN, so that a hang fails with its name; its output is also
#       in $MTR_OUTPUT. The var directory is a fresh temporary one, removed
#       on exit unless KEEP_VARDIR=1.

mtr_framework_dir() {
  if [ -n "${MTR_DIR:-}" ]; then
    echo "$MTR_DIR"
    return
  fi
  local candidate
  for candidate in /usr/share/mysql/mysql-test /usr/share/mariadb/mariadb-test; do
    if [ -f "$candidate/mysql-test-run.pl" ]; then
      echo "$candidate"
      return
    fi
  done
  echo /usr/share/mysql/mysql-test
}

mtr_stop() {
  echo "${0##*/}: $*" >&2
  exit 2
}

mtr_check_ready() {
  local build_dir=$1 need
  shift
  [ -f "$build_dir/argon2id_udf.so" ] ||
    mtr_stop "$build_dir/argon2id_udf.so not found; build first"
  [ -f "$(mtr_framework_dir)/mysql-test-run.pl" ] ||
    mtr_stop "$(mtr_framework_dir)/mysql-test-run.pl not found (package mariadb-test)"
  for need in "$@"; do
    [ -e "$need" ] || mtr_stop "$need not found"
  done
  if ! getent hosts localhost >/dev/null; then
    echo "${0##*/}: the host name 'localhost' does not resolve on this machine;" >&2
    mtr_stop "mysql-test-run needs it (add '127.0.0.1 localhost' to /etc/hosts)"
  fi
}

mtr_prepare_run() {
  local suite=$1 needs=$2
  shift 2
  MTR_SUITE_DIR=$REPO/tests/$suite
  MTR_BUILD_DIR=$BUILD_DIR
  if [ $# -gt 0 ] && [ -d "$1" ]; then
    MTR_BUILD_DIR=$1
    shift
  fi
  MTR_BUILD_DIR=$(absolute_dir "$MTR_BUILD_DIR")
  MTR_ARGS=("$@")
  # shellcheck disable=SC2086 # NEEDS is a list of paths without spaces
  mtr_check_ready "$MTR_BUILD_DIR" $needs
}

mtr_has_test_names() {
  local arg
  for arg in "$@"; do
    case $arg in
      -*) ;;
      *) return 0 ;;
    esac
  done
  return 1
}

mtr_suite_tests() {
  local test_file name
  for test_file in "$1"/t/*.test; do
    name=$(basename "$test_file" .test)
    [ "$name" = "${2:-}" ] || echo "$name"
  done
}

# mysql-test-run empties its var directory when it starts, so its output is
# kept beside it; and it cuts a --suite value at its first hyphen, so the
# suite is handed over through a link whose path has none (clones are
# often in such paths): in the work directory, or where TMPDIR's path has a
# hyphen (many users' do), in a directory of its own under /tmp.
run_mtr_suite() {
  local suite_dir=$1 build_dir=$2 parallel=$3 testcase_minutes=$4 suite_minutes=$5
  shift 5
  local work_dir
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/argon2idmtr.XXXXXX")
  if [ "${KEEP_VARDIR:-0}" = 1 ]; then
    on_exit "echo '${0##*/}: var directory kept in $work_dir/var' >&2"
  else
    on_exit "rm -rf '$work_dir'"
  fi
  local name link_dir=$work_dir
  name=$(basename "$suite_dir")
  if [[ $work_dir == *-* ]]; then
    # mktemp's random part is letters and digits only.
    link_dir=$(mktemp -d /tmp/argon2idmtrsuite.XXXXXX) ||
      mtr_stop "cannot make the suite's link in /tmp ($work_dir has a hyphen)"
    on_exit "rm -rf '$link_dir'"
  fi
  ln -s "$suite_dir" "$link_dir/$name"
  MTR_OUTPUT=$work_dir/mtr.out
  local status=0
  (
    cd "$(mtr_framework_dir)" &&
      perl mysql-test-run.pl \
        --suite="$link_dir/$name" \
        --mysqld=--plugin-dir="$build_dir" \
        --vardir="$work_dir/var" \
        --parallel="$parallel" \
        --force \
        --testcase-timeout="$testcase_minutes" \
        --suite-timeout="$suite_minutes" \
        "$@"
  ) 2>&1 | tee "$MTR_OUTPUT" || status=$?
  return "$status"
}
