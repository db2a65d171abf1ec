#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# On a host where neither its own name nor `localhost` resolves, a private
# server must still start and answer, and the server-test runner must stop
# at once with a message that says why. The host is simulated in mount and
# UTS namespaces of this script's own: /etc/hosts without localhost, host
# lookups from that file only, and a host name that nothing knows. The
# machine's own files are not touched. Needs root. Inside a chroot, whose
# root is no mount point, no private mount namespace can be had (its mounts
# would reach the machine's): the test is skipped there with a message.
#   scripts/steps/test_no_localhost.sh [BUILD_DIR]
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
build=$(absolute_dir "${1:-$BUILD_DIR}")

if [ -z "${ARGON2ID_NO_LOCALHOST:-}" ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    skip "no private mount namespace here (in a chroot?), so localhost cannot be hidden"
    exit 0
  fi
  exec env ARGON2ID_NO_LOCALHOST=1 unshare --mount --uts --propagation private \
    bash "${BASH_SOURCE[0]}" "$build"
fi

. "$REPO/scripts/lib/private_server.sh"
make_temp_dir files nohost
printf '192.0.2.1\tsomewhere.invalid\n' >"$files/hosts"
printf 'hosts: files\n' >"$files/nsswitch.conf"
mount --bind "$files/hosts" /etc/hosts
mount --bind "$files/nsswitch.conf" /etc/nsswitch.conf
hostname argon2id-unresolvable
if getent hosts localhost >/dev/null || getent hosts "$(hostname)" >/dev/null; then
  die "could not make localhost unresolvable here"
fi
echo "== neither localhost nor $(hostname) resolves now"

start_private_server "$build"
answer=$(sql -N -e "SELECT 1")
[ "$answer" = 1 ]
echo "ok: a private server starts and answers"
stop_private_server

status=0
output=$(bash "$REPO/scripts/steps/run_mtr.sh" "$build" 2>&1) || status=$?
if [ "$status" -ne 0 ] && grep -q "'localhost' does not resolve" <<<"$output"; then
  echo "ok: run_mtr.sh stops with: $(head -n 1 <<<"$output")"
else
  die "run_mtr.sh (exit $status) said: $output"
fi
