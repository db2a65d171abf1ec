# SPDX-License-Identifier: BSD-3-Clause
# Three servers behind HAProxy, for the cluster and replica steps and the
# cluster benchmark: each server on a loopback address of its own, pinned
# with taskset to its own share of this process's CPUs, HAProxy in front
# with the health check cluster/argon2-health-check.sh. Everything lives in
# one temporary directory and is stopped and removed when the script exits.
# Sourced after common.sh.
#   start_balanced_cluster PLUGIN_DIR   a Galera cluster of nodes 1 to 3
#       (cluster/galera.cnf) behind cluster/haproxy.cfg
#   start_replicated_servers PLUGIN_DIR a primary, node 1
#       (cluster/primary.cnf), and two asynchronous replicas, nodes 2 and 3
#       (cluster/replica.cnf), behind cluster/haproxy-replicas.cfg, whose
#       sign-ups listener is SIGN_UP_BALANCER (ADDRESS:PORT)
# Either registers the functions and makes the accounts and the table
# test.balanced_users, and sets CLUSTER_DIR, BALANCER (where logins go,
# ADDRESS:PORT), NODE_ADDRESS[1..3], NODE_PIDS[1..3] and NODE_CPUS[1..3].
#   start_node N [--wsrep-new-cluster]  starts node N on its data directory
#                                       and waits until it takes queries
#                                       (a Galera node: until it is synced)
#   stop_node N      shuts node N down cleanly
#   kill_node N      ends node N with SIGKILL
#   node_sql N ...   the mariadb client on node N's socket, as root
#   balancer_state N node N's status in HAProxy's logins (UP, DOWN, MAINT)
#   balancer_field N FIELD  another column of HAProxy's `show stat` there
#   wait_for_balancer_state N STATE SECONDS   polls it; false when not reached
#   balancer_command COMMAND             a command on HAProxy's admin socket
#   build_balanced_load_test DIR [CMAKE_OPTION...]   installs what the
#       cluster needs and builds the module and the load program
#       (tests/load/balanced_load_test.cc) in DIR; sets BALANCED_LOAD_PROGRAM
# The accounts: argon2_app (password in CLUSTER_APP_PASSWORD) for the
# applications, argon2_check for the health check.
[ -n "${REPO:-}" ] || . "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_balanced_load_test() {
  local dir=$1
  shift
  ensure_packages "${BUILD_PACKAGES[@]}" "${SERVER_PACKAGES[@]}" "${CLIENT_PACKAGES[@]}" \
    "${BALANCED_CLUSTER_PACKAGES[@]}"
  echo "== building in $dir"
  configure "$dir" "$@" -DARGON2ID_UDF_LOAD_TEST=ON -DARGON2ID_UDF_TESTS=OFF
  build_targets "$dir" argon2id_udf argon2id_balanced_load_test
  BALANCED_LOAD_PROGRAM=$(absolute_dir "$dir")/tests/load/argon2id_balanced_load_test
}

CLUSTER_NODES=3
CLUSTER_CLIENT_PORT=13306
CLUSTER_GALERA_PORT=14567
CLUSTER_IST_PORT=14568
CLUSTER_SST_PORT=14444
CLUSTER_APP_PASSWORD=balanced-cluster-test
NODE_PIDS=()
NODE_CPUS=()
NODE_ADDRESS=()

# A 127.X.Y.0/24 of loopback addresses that nothing listens on, with the
# ports above free on every address too: another run of this script beside
# this one draws another.
choose_cluster_network() {
  local try listening
  listening=$(ss -Htln | awk '{print $4}')
  for try in $(seq 1 50); do
    CLUSTER_NET=127.$((RANDOM % 250 + 2)).$((RANDOM % 250 + 1))
    grep -q "^$CLUSTER_NET\." <<<"$listening" && continue
    grep -Eq "^(\*|0\.0\.0\.0|\[::\]):($CLUSTER_CLIENT_PORT|$CLUSTER_GALERA_PORT|$CLUSTER_IST_PORT|$CLUSTER_SST_PORT)$" \
      <<<"$listening" && die "a process listens on every address on one of the cluster's ports"
    return 0
  done
  die "no free loopback network found"
}

# This process's CPUs, split into CLUSTER_NODES lists for taskset; with
# fewer CPUs than nodes, every node shares all of them.
split_cpus() {
  local cpus=() range i first last per
  IFS=, read -ra ranges <<<"$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)"
  for range in "${ranges[@]}"; do
    first=${range%-*} last=${range#*-}
    for ((i = first; i <= last; i++)); do cpus+=("$i"); done
  done
  if [ ${#cpus[@]} -lt "$CLUSTER_NODES" ]; then
    echo "== only ${#cpus[@]} CPU(s): the $CLUSTER_NODES nodes share them, so a node's loss frees no CPU"
    for ((i = 1; i <= CLUSTER_NODES; i++)); do NODE_CPUS[i]=$(IFS=,; echo "${cpus[*]}"); done
    CLUSTER_CPUS_SHARED=1
    return
  fi
  per=$((${#cpus[@]} / CLUSTER_NODES))
  for ((i = 1; i <= CLUSTER_NODES; i++)); do
    NODE_CPUS[i]=$(IFS=,; echo "${cpus[*]:$(((i - 1) * per)):per}")
  done
  CLUSTER_CPUS_SHARED=
}

node_dir() { echo "$CLUSTER_DIR/node$1"; }

node_sql() {
  local node=$1
  shift
  mariadb --no-defaults -S "$(node_dir "$node")/mysqld.sock" -u root "$@"
}

node_alive() {
  [ -n "${NODE_PIDS[$1]:-}" ] && kill -0 "${NODE_PIDS[$1]}" 2>/dev/null
}

# The node's own settings, beside the shared file that it includes.
write_node_config() {
  local node=$1 dir address
  dir=$(node_dir "$node")
  address=${NODE_ADDRESS[node]}
  cat >"$dir/node.cnf" <<EOF
!include $REPO/cluster/$(node_config_file "$node")
[mysqld]
server_id                 = $node
datadir                   = $dir/data
socket                    = $dir/mysqld.sock
pid_file                  = $dir/mysqld.pid
log_error                 = $dir/error.log
tmpdir                    = $dir/tmp
plugin_dir                = $CLUSTER_PLUGIN_DIR
user                      = $(id -un)
skip_networking           = 0
bind_address              = $address
port                      = $CLUSTER_CLIENT_PORT
EOF
  [ "$CLUSTER_KIND" = galera ] || return 0
  local members= i
  for ((i = 1; i <= CLUSTER_NODES; i++)); do
    members+=${members:+,}${NODE_ADDRESS[i]}:$CLUSTER_GALERA_PORT
  done
  cat >>"$dir/node.cnf" <<EOF
wsrep_node_name           = node$node
wsrep_node_address        = $address:$CLUSTER_GALERA_PORT
wsrep_cluster_address     = gcomm://$members
wsrep_sst_receive_address = $address:$CLUSTER_SST_PORT
wsrep_provider_options    = "gmcast.listen_addr=tcp://$address:$CLUSTER_GALERA_PORT;ist.recv_addr=$address:$CLUSTER_IST_PORT;gcache.size=256M"
[sst]
sockopt                   = bind=$address
EOF
}

node_config_file() {
  case $CLUSTER_KIND:$1 in
    galera:*) echo galera.cnf ;;
    replicas:1) echo primary.cnf ;;
    *) echo replica.cnf ;;
  esac
}

# Whether node N takes queries: a Galera node once it is synced (state 4).
node_ready() {
  if [ "$CLUSTER_KIND" = galera ]; then
    [ "$(node_state "$1")" = 4 ]
  else
    node_sql "$1" -e "SELECT 1" >/dev/null 2>&1
  fi
}

node_state() {
  node_sql "$1" -N -B -e \
    "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE'" \
    2>/dev/null
}

start_node() {
  local node=$1 dir i
  dir=$(node_dir "$node")
  taskset -c "${NODE_CPUS[node]}" mariadbd --defaults-file="$dir/node.cnf" "${@:2}" \
    >>"$dir/stdout.log" 2>&1 &
  NODE_PIDS[node]=$!
  for i in $(seq 1 240); do
    node_ready "$node" && return 0
    node_alive "$node" || break
    sleep 0.5
  done
  echo "node $node did not become ready:" >&2
  tail -n 40 "$dir/error.log" >&2
  return 1
}

stop_node() {
  local node=$1
  node_alive "$node" || return 0
  mariadb-admin --no-defaults -S "$(node_dir "$node")/mysqld.sock" -u root shutdown >/dev/null 2>&1 || true
  local i
  for i in $(seq 1 120); do
    node_alive "$node" || break
    sleep 0.5
  done
  node_alive "$node" && kill -9 "${NODE_PIDS[node]}" 2>/dev/null
  wait "${NODE_PIDS[node]}" 2>/dev/null || true
  NODE_PIDS[node]=
}

kill_node() {
  node_alive "$1" || return 0
  kill -9 "${NODE_PIDS[$1]}"
  wait "${NODE_PIDS[$1]}" 2>/dev/null || true
  NODE_PIDS[$1]=
}

balancer_command() {
  echo "$1" | socat - "UNIX-CONNECT:$CLUSTER_DIR/haproxy.sock" 2>/dev/null
}

# balancer_field N FIELD: a column of `show stat` (status, chkdown, ...)
# for node N in the logins listener.
balancer_field() {
  balancer_command "show stat" | awk -F, -v name="node$1" -v field="$2" '
    NR == 1 {sub(/^# /, ""); for (i = 1; i <= NF; i++) column[$i] = i}
    $1 == "logins" && $2 == name {print $column[field]}'
}

balancer_state() { balancer_field "$1" status; }

wait_for_balancer_state() {
  local node=$1 state=$2 seconds=$3 deadline
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    [ "$(balancer_state "$node")" = "$state" ] && return 0
    sleep 0.05
  done
  return 1
}

stop_balanced_cluster() {
  [ -n "${CLUSTER_DIR:-}" ] || return 0
  if [ -n "${HAPROXY_PID:-}" ]; then
    kill "$HAPROXY_PID" 2>/dev/null || true
    wait "$HAPROXY_PID" 2>/dev/null || true
  fi
  local node
  for ((node = CLUSTER_NODES; node >= 1; node--)); do stop_node "$node"; done
  if [ -n "${KEEP_CLUSTER_DIR:-}" ]; then
    echo "== cluster files kept in $CLUSTER_DIR"
  else
    rm -rf "$CLUSTER_DIR"
  fi
  CLUSTER_DIR= HAPROXY_PID=
}

# start_haproxy CONFIG_FILE (in cluster/)
start_haproxy() {
  SIGN_UP_ADDRESS=${SIGN_UP_BALANCER:-} \
    LISTEN_ADDRESS=$BALANCER STATS_SOCKET=$CLUSTER_DIR/haproxy.sock \
    HEALTH_CHECK=$REPO/cluster/argon2-health-check.sh \
    NODE1=${NODE_ADDRESS[1]}:$CLUSTER_CLIENT_PORT NODE2=${NODE_ADDRESS[2]}:$CLUSTER_CLIENT_PORT \
    NODE3=${NODE_ADDRESS[3]}:$CLUSTER_CLIENT_PORT \
    haproxy -db -f "$REPO/cluster/$1" >"$CLUSTER_DIR/haproxy.log" 2>&1 &
  HAPROXY_PID=$!
  local node
  for node in 1 2 3; do
    wait_for_balancer_state "$node" UP 20 || {
      echo "HAProxy does not see node $node up:" >&2
      cat "$CLUSTER_DIR/haproxy.log" >&2
      return 1
    }
  done
}

# prepare_servers KIND PLUGIN_DIR: the directory, the addresses, the CPUs,
# each node's configuration and its data directory.
prepare_servers() {
  CLUSTER_KIND=$1
  CLUSTER_PLUGIN_DIR=$(absolute_dir "$2")
  CLUSTER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/argon2id-udf-cluster.XXXXXX")
  on_exit stop_balanced_cluster
  choose_cluster_network
  split_cpus
  BALANCER=$CLUSTER_NET.10:$CLUSTER_CLIENT_PORT
  local node dir installs=()
  for ((node = 1; node <= CLUSTER_NODES; node++)); do NODE_ADDRESS[node]=$CLUSTER_NET.$node; done
  for ((node = 1; node <= CLUSTER_NODES; node++)); do
    dir=$(node_dir "$node")
    mkdir -p "$dir/tmp"
    write_node_config "$node"
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
      --force --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1 &
    installs+=($!)
  done
  for node in "${installs[@]}"; do
    wait "$node" || die "mariadb-install-db failed (see $CLUSTER_DIR/node*/install.log)"
  done
}

# The functions, the accounts and the table, made on node 1.
make_schema() {
  node_sql 1 <"$REPO/sql/install.sql"
  node_sql 1 <<EOF
CREATE DATABASE test;
USE test;
CREATE USER argon2_app@'%' IDENTIFIED BY '$CLUSTER_APP_PASSWORD';
GRANT SELECT, INSERT ON test.* TO argon2_app@'%';
CREATE USER argon2_check@'%';
CREATE TABLE balanced_users (id BIGINT PRIMARY KEY, h VARCHAR(255) CHARACTER SET ascii NOT NULL);
EOF
}

start_balanced_cluster() {
  prepare_servers galera "$1"
  echo "== Galera nodes on ${NODE_ADDRESS[*]} (CPUs ${NODE_CPUS[*]}), HAProxy on $BALANCER"
  start_node 1 --wsrep-new-cluster
  make_schema
  # Each joiner gets the data by a mariabackup state transfer.
  start_node 2
  start_node 3
  start_haproxy haproxy.cfg
}

start_replicated_servers() {
  prepare_servers replicas "$1"
  SIGN_UP_BALANCER=$CLUSTER_NET.11:$CLUSTER_CLIENT_PORT
  echo "== primary on ${NODE_ADDRESS[1]}, replicas on ${NODE_ADDRESS[*]:2} (CPUs ${NODE_CPUS[*]})," \
    "HAProxy: sign-ups on $SIGN_UP_BALANCER, logins on $BALANCER"
  local node position
  for node in 1 2 3; do start_node "$node"; done
  node_sql 1 -e "CREATE USER argon2_repl@'%' IDENTIFIED BY '$CLUSTER_APP_PASSWORD';
                 GRANT REPLICATION SLAVE ON *.* TO argon2_repl@'%'"
  # The replicas start from the primary's first event: the functions, the
  # accounts and the table reach them through the binary log.
  for node in 2 3; do
    node_sql "$node" -e "CHANGE MASTER TO MASTER_HOST = '${NODE_ADDRESS[1]}',
        MASTER_PORT = $CLUSTER_CLIENT_PORT, MASTER_USER = 'argon2_repl',
        MASTER_PASSWORD = '$CLUSTER_APP_PASSWORD', MASTER_USE_GTID = slave_pos;
      START SLAVE"
  done
  make_schema
  position=$(node_sql 1 -N -B -e "SELECT @@gtid_binlog_pos")
  for node in 2 3; do
    [ "$(node_sql "$node" -N -B -e "SELECT MASTER_GTID_WAIT('$position', 60)")" = 0 ] ||
      die "replica $node does not reach the primary's position $position"
  done
  start_haproxy haproxy-replicas.cfg
}

# start_balanced_load PROGRAM SIGN_UPS LOGINS: starts the load program
# (tests/load/balanced_load_test.cc) against the two listeners, with the
# BALANCED_LOAD_* settings of the environment, and waits until it is
# ready. Sets load_pid; `say WORDS` then writes a line to its input (a
# phase to begin, or stop). Stopped on exit.
start_balanced_load() {
  local program=$1 sign_ups=$2 logins=$3 i
  mkfifo "$CLUSTER_DIR/control"
  BALANCED_LOAD_PASSWORD=$CLUSTER_APP_PASSWORD "$program" "$sign_ups" "$logins" \
    <"$CLUSTER_DIR/control" >"$CLUSTER_DIR/load.out" 2>"$CLUSTER_DIR/load.err" &
  load_pid=$!
  on_exit "kill $load_pid 2>/dev/null; wait $load_pid 2>/dev/null"
  exec {BALANCED_LOAD_CONTROL}>"$CLUSTER_DIR/control"
  for i in $(seq 1 240); do
    grep -q ready "$CLUSTER_DIR/load.out" && break
    kill -0 "$load_pid" 2>/dev/null || break
    sleep 0.5
  done
  grep -qx ready "$CLUSTER_DIR/load.out" || die "the load program did not start: $(cat "$CLUSTER_DIR/load.out")"
}
say() { echo "$*" >&"$BALANCED_LOAD_CONTROL"; }
