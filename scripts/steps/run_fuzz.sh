#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz and
# runs each one for a bounded time, starting from a scratch copy of its seed
# corpus in fuzz/corpus/<target> (the repository's corpus is not changed).
#
#   scripts/steps/run_fuzz.sh                     60 s per target
#   FUZZ_SECONDS=600 scripts/steps/run_fuzz.sh    the longer run
#   FUZZ_TARGETS="fuzz_decode" scripts/steps/run_fuzz.sh
#
# Prints each target's executions and coverage; exits non-zero when a target
# crashes, leaks, times out or fails to build. Inputs that made a target fail
# are kept under the printed work directory.
# Needs clang, clang++ and the clang runtime (libclang-rt-dev).
#   FUZZ_BUILD_DIR  build directory (default build-fuzz)
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
repo=$REPO
build=$FUZZ_BUILD_DIR
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"fuzz_decode fuzz_round_trip fuzz_functions fuzz_engine"}

# Longest input per target: a hash string with two 256-byte fields is under
# 800 characters; a round-trip record uses at most about 340 bytes.
max_len() {
  case $1 in
    fuzz_decode) echo 1024 ;;
    fuzz_round_trip) echo 512 ;;
    fuzz_functions) echo 2048 ;;
    fuzz_engine) echo 512 ;;
  esac
}
uses_dictionary() {
  [ "$1" = fuzz_decode ] || [ "$1" = fuzz_functions ]
}

echo "== configure and build ($build)"
CC=clang CXX=clang++ configure "$build" \
  -DARGON2ID_UDF_FUZZ=ON -DARGON2ID_UDF_SANITIZE=ON -DARGON2ID_UDF_TESTS=OFF -DARGON2ID_UDF_WERROR=ON
# shellcheck disable=SC2086
build_targets "$build" $targets

# Kept when a target fails, for its inputs and logs.
work=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-fuzz.XXXXXX")
echo "== work directory $work"

failed=0
summary=()
for target in $targets; do
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$repo/fuzz/corpus/$target/"* "$dir/corpus/" 2>/dev/null || true
  options=(
    -max_total_time="$seconds"
    -max_len="$(max_len "$target")"
    -timeout=30
    -print_final_stats=1
    -artifact_prefix="$dir/artifacts/"
  )
  if uses_dictionary "$target"; then
    options+=(-dict="$repo/fuzz/argon2id.dict")
  fi

  echo
  echo "== $target: ${seconds}s"
  status=0
  (cd "$dir" && "$build/fuzz/$target" "${options[@]}" corpus) >"$dir/log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1)
  # The last status line: "#N DONE cov: C ft: F corp: U/S ...".
  line=$(grep -E '^#[0-9]+' "$dir/log" | grep ' cov: ' | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$line")
  result="ok"
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status)"
    failed=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|.*runtime error)' \
      "$dir/log" | head -n 20 || true
    echo "log: $dir/log"
  fi
  entry=$(printf '%-16s %-8s execs %-10s exec/s %-7s cov %-5s ft %-6s corpus %s' \
    "$target" "$result" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")
  echo "$entry"
  summary+=("$entry")
done

echo
echo "== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "failing inputs and logs are in $work"
  exit 1
fi
rm -rf "$work"
