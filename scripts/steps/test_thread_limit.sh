#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a private server under a process limit so low that the engine cannot
# start most of its helper threads, and checks that argon2_password with
# p=32 still gives the argon2 tool's string, that the server ran no more
# threads than the limit allows, and that it stays up.
#
#   scripts/steps/test_thread_limit.sh [BUILD_DIR]
#
# A process limit binds only a non-root user, so the server runs as a
# system user the test adds (and removes) with a uid of its own, with the
# limit set to that user's task count with the idle server running plus
# the connection's thread plus two.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
. "$REPO/scripts/lib/private_server.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")
# A user of its own, with a uid no process of this host has: a process
# limit counts every task of the uid, whichever root it runs in, so the
# `mysql` user's servers of another run on this host would take its room.
user=argon2id-nproc-$$
uid=
for candidate in $(shuf -i 61000-64999 -n 50); do
  if ! getent passwd "$candidate" >/dev/null && [ -z "$(ps -o pid= -u "$candidate" 2>/dev/null)" ]; then
    uid=$candidate
    break
  fi
done
[ -n "$uid" ] || die "no free uid for the test's own user"
useradd --system --no-create-home --uid "$uid" --shell /usr/sbin/nologin "$user" ||
  die "could not add the user $user"
on_exit "userdel '$user'"

make_temp_dir dir nproc
chmod 755 "$dir"
# The server runs as that user, which may not reach a build directory in a
# home such as /root: the module goes into a plugin directory of its own.
mkdir "$dir/plugin"
cp "$build/argon2id_udf.so" "$dir/plugin/"
chown -R "$user" "$dir/plugin"

# Where no other user may even enter / (the unpacked roots of some chroot
# tools), no server can run as that user: say so and skip.
if ! runuser -u "$user" -- test -r "$dir/plugin/argon2id_udf.so" 2>/dev/null; then
  skip "the '$user' user cannot reach $dir here (is / closed to other users?)"
  exit 0
fi

# First without a limit, to learn the idle thread count.
start_private_server "$dir/plugin" "$user"
idle=$(ls "/proc/$SERVER_PID/task" | wc -l)
user_tasks=$(ps -L -u "$user" --no-headers | wc -l)
stop_private_server
limit=$((user_tasks + 3))

start_private_server "$dir/plugin" "$user" prlimit --nproc="$limit:$limit"
sql -N -e "CREATE FUNCTION argon2_password RETURNS STRING SONAME 'argon2id_udf.so'"
expected=$(printf 'pw' | argon2 saltsalt -id -e -t 4 -k 262144 -p 32 -l 32)
sql -N -e "SELECT argon2_password('pw', NULL, 'saltsalt', 262144, 4, 32)" >"$dir/result" &
query=$!
most=0
while kill -0 "$query" 2>/dev/null; do
  n=$(ls "/proc/$SERVER_PID/task" 2>/dev/null | wc -l)
  [ "$n" -gt "$most" ] && most=$n
  sleep 0.02
done
wait "$query"
ours=$(cat "$dir/result")
alive=$(sql -N -e "SELECT 1")

echo "limit $limit tasks (idle server: $idle, all of $user: $user_tasks); most seen during the p=32 hash: $most"
echo "argon2: $expected"
echo "ours:   $ours"
check_equal "the same string as the argon2 tool" "$ours" "$expected"
[ "$most" -le "$limit" ] && pass "no more tasks than the limit" || fail "more tasks than the limit"
check_equal "the server is still up" "$alive" 1
finish_checks "thread limit: same string, server up"
