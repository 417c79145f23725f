#!/bin/sh
# Runs a library test program against a PostgreSQL server of its own: a
# cluster made by initdb in a temporary folder, listening only on a unix
# socket in that folder, stopped and removed at the end. PostgreSQL refuses
# to run as root, so under root the server runs as the postgres user (or
# nobody). When no server can be started the program still runs, told why,
# and skips its cases.
# --plain-role: the program connects as a role that owns its database and
# nothing more (it may not create extensions such as PostGIS), as on a
# shared server run by someone else.
#   with_postgres.sh [--plain-role] TEST_PROGRAM [ARGS...]
set -u
role=postgres
if [ "${1:-}" = --plain-role ]; then
    role=qb731plain
    shift
fi
program=$1
shift

skip() {
    QB731_TEST_DATABASE="skip:$1" "$program" "$@"
    exit $?
}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || skip "PostgreSQL's server is not installed (Debian package postgresql)"

tmp=$(mktemp -d)
if [ "$(id -u)" -eq 0 ]; then
    user=postgres
    id -u "$user" >/dev/null 2>&1 || user=nobody
    as() { runuser -u "$user" -- "$@"; }
    chown "$user" "$tmp"
else
    as() { "$@"; }
fi
chmod 700 "$tmp"

stop() {
    as "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$tmp"
}

if ! as "$bindir/initdb" -D "$tmp/data" -U postgres --auth=trust -E UTF8 --no-sync >"$tmp/initdb.log" 2>&1; then
    reason="initdb failed as $user: $(tail -n 1 "$tmp/initdb.log")"
    rm -rf "$tmp"
    skip "$reason"
fi
# Only the private socket; no TCP port is opened.
if ! as "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
        -o "-k $tmp -c listen_addresses= -c fsync=off -c max_connections=50" start >/dev/null 2>&1; then
    reason="the server did not start: $(tail -n 1 "$tmp/server.log" 2>/dev/null)"
    stop
    skip "$reason"
fi
trap stop EXIT INT TERM
if [ "$role" != postgres ]; then
    as "$bindir/psql" -q -h "$tmp" -U postgres -d postgres -c "CREATE ROLE $role LOGIN" || exit 1
fi
as "$bindir/createdb" -h "$tmp" -U postgres -O "$role" qb731 || exit 1

QB731_TEST_ROLE=$role QB731_TEST_DATABASE="postgresql:host=$tmp dbname=qb731 user=$role" "$program" "$@"
