#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# HAProxy's external check of a server that runs the module: the server is
# in rotation only when, on a Galera node, it is synced with the cluster or
# a donor of a state transfer (which, with mariabackup or IST, goes on
# taking queries: when the last node in rotation donates to a node that
# rejoins, it must stay in), and argon2_pverify verifies a known string
# there. A server that is up but has lost the functions (module file or
# package removed, DROP FUNCTION), or a Galera node that is joining or cut
# off from the cluster's primary component, fails the check.
# HAProxy runs it as
#   argon2-health-check.sh PROXY_ADDRESS PROXY_PORT SERVER_ADDRESS SERVER_PORT
# with an empty environment, and kills it once the check interval has
# passed. A busy server has every CPU computing logins and queues the
# check's computation behind them; a computation that is still waiting for
# a CPU after 0.05 s is stopped by max_statement_time (error 1969), which
# the check counts as a pass: the function is there, its call has begun,
# and the server is busy with logins, which is what it is for. The check's
# reads do not wait for the cluster (wsrep_sync_wait = 0): while the
# cluster stalls after losing a node, until it evicts that node, every
# node's check would wait past its interval, and HAProxy would take every
# node out and cut off all clients.
# It connects as the MariaDB account argon2_check, which needs no password
# and no privilege:
#   CREATE USER argon2_check@'BALANCER_ADDRESS';
# The string, from the argon2 tool (m = 8 KiB, t = 1: microseconds of work):
#   echo -n 'argon2 health check' | argon2 'health check salt' -id -e -t 1 -k 8 -p 1 -l 16
# The client prints the first answer before the second statement runs
# (--unbuffered), so that the second one's error comes after it. Clients
# from MariaDB 11.4 on verify the server's certificate by default, which a
# server's own generated one passes only for an account with a password:
# the check, which needs none, asks for no verification.
# Exits 0 when the server is fit to take logins.
set -eu
answer=$(/usr/bin/mariadb --no-defaults --protocol=tcp --host="$3" --port="$4" \
  --user=argon2_check --connect-timeout=1 --skip-ssl-verify-server-cert \
  --batch --skip-column-names --unbuffered --execute="
  SET SESSION wsrep_sync_wait = 0;
  SELECT @@wsrep_on = 0 OR (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
                             WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE') IN (2, 4);
  SET STATEMENT max_statement_time = 0.05 FOR
  SELECT argon2_pverify('argon2 health check',
    '\$argon2id\$v=19\$m=8,t=1,p=1\$aGVhbHRoIGNoZWNrIHNhbHQ\$LbNgYG7wg6Cwl9VTM183og')" 2>&1) || true
case $answer in
  "1
1" | "1
ERROR 1969 "*) exit 0 ;;
  *) exit 1 ;;
esac
