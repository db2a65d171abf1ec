#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs every test: builds the module and the unit tests, runs them with
# ctest (GoogleTest binaries and the checks of the module file), checks the
# form of G the engine chooses on older CPU models under qemu, checks the
# module file in the other build types, runs the unit tests again under the
# sanitizers and the engine's tests under ThreadSanitizer, runs the server
# tests with the sanitized module, runs the fuzz targets for a bounded time,
# then runs the mysql-test-run suite against a real server with the freshly
# built module (and one test of it again under a TMPDIR with a hyphen),
# checks a host where localhost does not resolve, runs p=32 in a server
# whose process limit refuses most helper threads, runs a storm of 20
# clients in a server with a small memory budget, runs servers under a
# container's limits (a memory cgroup's, on a parent and in Docker's
# layout, an affinity mask and a CPU quota), runs a load test
# with 32 connections, runs the Galera suite and a load test on a three-node
# cluster, loses nodes of a pinned three-node cluster behind HAProxy under
# load and sends logins to asynchronous replicas behind HAProxy (each
# bounded by a timeout), checks strings both ways against PHP,
# libsodium and Python's argon2-cffi, runs the cases of the drivers' prepared
# statements through the C API, PHP's PDO, Node's mysql2 and Go's
# database/sql, runs the README's examples, its install from the build
# tree (staged under a DESTDIR) and the SQL of the recipes page, builds
# the Debian package from debian/, has lintian check it, installs, uses and removes it, upgrades and removes it
# under a running server, runs its autopkgtest (on throw-away machines,
# CI=true), on amd64 machines cross-builds for arm64 and runs the unit
# tests and the single-server suite there under qemu and builds the arm64
# package, and makes the package and README tests fail on purpose to see
# them clean up.
# Every unit test and every server test has a time limit (CMakeLists.txt,
# run_mtr.sh, run_mtr_galera.sh), so a test that hangs fails with its name.
# Installs what it needs with apt-get when it is missing.
# The build directories are scripts/lib/common.sh's (BUILD_DIR, SANITIZE_BUILD_DIR, ...).
#
#   bash scripts/test.sh            every step
#   bash scripts/test.sh --quick    the build, the unit tests and the
#                                   single-server suite
# How long each takes: docs/testing.md.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
repo=$REPO
build=$BUILD_DIR
quick=
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) die "usage: test.sh [--quick]" ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
if [ -z "$quick" ]; then
  ensure_packages "${DRIVER_PACKAGES[@]}"
  ensure_packages "${GALERA_PACKAGES[@]}" "${BALANCED_CLUSTER_PACKAGES[@]}"
fi

# Each step runs to its end whatever the others do; the summary counts them.
# A step that passed but could not run a part of itself here (it called
# skip) counts as skipped, and its reasons are listed at the end.
make_temp_dir skip_dir steps
export STEP_SKIPS=$skip_dir/current
STEPS_SKIPPED=0
SKIP_REASONS=()
step() {
  local name=$1 reason
  shift
  echo
  echo "== $name"
  : >"$STEP_SKIPS"
  if ! "$@"; then
    fail "step: $name"
  elif [ -s "$STEP_SKIPS" ]; then
    echo "skipped: step: $name"
    STEPS_SKIPPED=$((STEPS_SKIPPED + 1))
    while IFS= read -r reason; do SKIP_REASONS+=("$name: $reason"); done <"$STEP_SKIPS"
  else
    pass "step: $name"
  fi
}

build_module() {
  configure "$build" -DARGON2ID_UDF_TESTS=ON -DARGON2ID_UDF_WERROR=ON &&
    cmake --build "$build" -j "$(nproc)"
}

# The unit tests again, built with the sanitizers in a directory of their
# own; any report fails the step. A test asks for memory that cannot be had
# (4 TiB) to see the row fail cleanly, so the allocator must return null
# there as the real one does.
sanitized_unit_tests() {
  local dir=$SANITIZE_BUILD_DIR
  configure "$dir" -DARGON2ID_UDF_TESTS=ON -DARGON2ID_UDF_SANITIZE=ON -DARGON2ID_UDF_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Debug &&
    build_targets "$dir" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -E '^module_'
}

# The engine's tests (differential, memory, pool, helper threads, stopping)
# again under ThreadSanitizer: the lanes of a slice run on helper threads,
# and computations on several threads share the pool.
thread_sanitized_engine_tests() {
  local dir=$TSAN_BUILD_DIR
  configure "$dir" -DARGON2ID_UDF_TESTS=ON -DARGON2ID_UDF_THREAD_SANITIZER=ON &&
    build_targets "$dir" engine_tests &&
    TSAN_OPTIONS=halt_on_error=1 \
      ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R '^(Engine|EachForm)'
}

# The count of steps, with what was skipped and why; the status says
# whether none failed.
step_summary() {
  local reason
  for reason in "${SKIP_REASONS[@]}"; do echo "skipped: $reason"; done
  echo "steps: $CHECK_PASSES passed, $CHECK_FAILURES failed, $STEPS_SKIPPED skipped"
  [ "$CHECK_FAILURES" -eq 0 ]
}

step "build" build_module || true
[ "$CHECK_FAILURES" -eq 0 ] || { step_summary; exit 1; }
step "unit tests (ctest)" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
if [ -n "$quick" ]; then
  step "server tests (mysql-test-run)" bash "$repo/scripts/steps/run_mtr.sh" "$build"
  echo
  step_summary
  exit
fi
step "reserved huge pages (changes vm.nr_hugepages under a host-wide lock)" \
  bash "$repo/scripts/steps/test_huge_pages.sh" "$build"
step "the form of G chosen on older CPU models (qemu)" bash "$repo/scripts/steps/test_cpu_models.sh" "$build"
step "module checks in other build types" bash "$repo/scripts/steps/test_build_types.sh"
step "unit tests under ASan, UBSan and LSan" sanitized_unit_tests
step "engine tests under TSan" thread_sanitized_engine_tests
step "server tests, module under ASan (mysql-test-run)" bash "$repo/scripts/steps/run_mtr_asan.sh" "$SANITIZE_BUILD_DIR"
step "fuzzing (libFuzzer, ${FUZZ_SECONDS:-60} s a target)" bash "$repo/scripts/steps/run_fuzz.sh"
step "server tests (mysql-test-run)" bash "$repo/scripts/steps/run_mtr.sh" "$build"
step "server tests under a TMPDIR with a hyphen" bash "$repo/scripts/steps/test_mtr_tmpdir.sh" "$build"
step "a host where localhost does not resolve" bash "$repo/scripts/steps/test_no_localhost.sh" "$build"
step "helper threads refused (process limit)" bash "$repo/scripts/steps/test_thread_limit.sh" "$build"
step "a storm of logins within a memory budget" bash "$repo/scripts/steps/test_storm.sh" "$build"
step "container limits (cgroups, affinity, CPU quota)" bash "$repo/scripts/steps/test_containers.sh" "$build"
step "load test (32 connections)" bash "$repo/scripts/steps/run_load_test.sh"
step "Galera tests (mysql-test-run, three nodes)" \
  timeout 600 bash "$repo/scripts/steps/run_mtr_galera.sh" "$build"
step "cluster load test (8 clients, three nodes)" \
  timeout 420 bash "$repo/scripts/steps/run_cluster_load_test.sh"
step "Galera behind HAProxy, nodes lost under load (45 clients)" \
  timeout 600 bash "$repo/scripts/steps/test_balanced_cluster.sh"
step "logins on asynchronous replicas behind HAProxy" \
  timeout 420 bash "$repo/scripts/steps/test_replica_logins.sh"
step "interoperability (PHP, libsodium, argon2-cffi)" bash "$repo/scripts/steps/test_interop.sh" "$build"
step "drivers' prepared statements (C API, PDO, mysql2, database/sql)" \
  bash "$repo/scripts/steps/test_drivers.sh" "$build"
step "README examples" bash "$repo/scripts/steps/test_readme.sh" "$build"
step "installing from the build tree as the README says" \
  bash "$repo/scripts/steps/test_install_tree.sh"
step "recipes (docs/recipes.md)" bash "$repo/scripts/steps/test_recipes.sh" "$build"
step "Debian package (dpkg-buildpackage, lintian)" bash "$repo/scripts/steps/test_package.sh"
step "package upgrade and removal while a server runs" \
  bash "$repo/scripts/steps/test_package_upgrade.sh"
step "autopkgtest (throw-away machines only)" bash "$repo/scripts/steps/test_autopkgtest.sh"
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  step "arm64 under qemu (cross build, tests, package)" bash "$repo/scripts/steps/test_arm64.sh"
fi
step "clean-up when a test fails" bash "$repo/scripts/steps/test_cleanup.sh" "$build"

echo
step_summary
