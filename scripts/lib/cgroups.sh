# SPDX-License-Identifier: BSD-3-Clause
# cgroup v1 directories for a test's own servers, made under the test's own
# cgroup (never at a controller's root files) and removed on exit, children
# first. Sourced after common.sh.
#   cgroup_v1_usable CONTROLLER      true when the controller is mounted
#                                    and this user may make cgroups in it
#   make_test_cgroup VAR CONTROLLER NAME [PARENT]
#                                    a new cgroup NAME under PARENT (a
#                                    directory made by an earlier call) or
#                                    under this shell's own cgroup, its
#                                    directory into VAR
#   in_cgroup_command DIR            sets the array IN_CGROUP to a command
#                                    prefix that moves itself into DIR and
#                                    then runs its arguments

# This shell's cgroup of CONTROLLER, as /proc/self/cgroup names it.
own_cgroup() {
  awk -F: -v controller="$1" '{
    n = split($2, names, ","); for (i = 1; i <= n; i++) if (names[i] == controller) { print $3; exit }
  }' /proc/self/cgroup
}

cgroup_v1_usable() {
  local top=/sys/fs/cgroup/$1 own
  own=$(own_cgroup "$1")
  [ -n "$own" ] && [ -d "$top$own" ] && [ -w "$top$own" ] && [ "$(id -u)" -eq 0 ]
}

# Moves what is left in DIR to its parent, then removes it; tries for a
# few seconds, since a process that was killed leaves its cgroup a moment
# later.
remove_test_cgroup() {
  local dir=$1 i pid
  for i in $(seq 1 50); do
    [ -d "$dir" ] || return 0
    while read -r pid; do echo "$pid" >"$(dirname "$dir")/cgroup.procs" 2>/dev/null || true; done \
      <"$dir/cgroup.procs"
    rmdir "$dir" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "could not remove the cgroup $dir" >&2
  return 1
}

# The locals have names no caller's variable has: printf -v sets VAR in
# the caller's scope only when no local of that name hides it.
make_test_cgroup() {
  local _cg_var=$1 _cg_controller=$2 _cg_name=$3 _cg_parent=${4:-} _cg_dir
  [ -n "$_cg_parent" ] || _cg_parent=/sys/fs/cgroup/$_cg_controller$(own_cgroup "$_cg_controller")
  _cg_dir=${_cg_parent%/}/$_cg_name
  mkdir "$_cg_dir" || return 1
  on_exit "remove_test_cgroup '$_cg_dir'"
  printf -v "$_cg_var" '%s' "$_cg_dir"
}

# A command prefix: `"${IN_CGROUP[@]}" PROGRAM ARGS...` runs PROGRAM in DIR.
in_cgroup_command() {
  IN_CGROUP=(bash -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$1")
}
