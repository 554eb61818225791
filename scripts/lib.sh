# shellcheck shell=bash
# Helpers shared by scripts/run and scripts/test: the build's configuration, a PostgreSQL cluster run
# as the postgres user without systemd, the s3rver object store, free loopback ports, and clean-up on exit.
# Source it from bash with `set -euo pipefail` in force; it sets TAVRINO_ROOT to the repository root.

TAVRINO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The one configuration of the build folder: scripts/run and scripts/test configure build/ alike, so
# that neither rebuilds what the other compiled.
TAVRINO_CMAKE_FLAGS=(-G Ninja -DTAVRINO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)

log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }
die() { log "error: $*"; exit 1; }

need_root() {
  [ "$(id -u)" -eq 0 ] || die "run this as root (it installs packages and runs PostgreSQL as the postgres user)"
}

# A TCP port on 127.0.0.1 that nothing listens on right now.
free_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
    return
  fi
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 40000 ))
    if ! port_open "$p"; then echo "$p"; return; fi
  done
  die "no free port found"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Random text for secrets: hex digits only, so it needs no quoting anywhere.
random_hex() { openssl rand -hex "${1:-32}"; }

# ---------------------------------------------------------------------------------------------------
# Clean-up. Every helper that starts something or makes a temporary folder registers it here; the
# scripts call `cleanup_on_exit` once, right after sourcing this file.

_TAVRINO_PG_DATA=""     # data folder of the cluster this shell started
_TAVRINO_S3_PID=""      # s3rver started by this shell
_TAVRINO_TMP_DIRS=()    # removed on exit

cleanup_on_exit() {
  trap _tavrino_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

_tavrino_cleanup() {
  local rc=$?
  set +e
  s3_stop
  pg_stop
  local d
  for d in "${_TAVRINO_TMP_DIRS[@]}"; do rm -rf -- "$d"; done
  _TAVRINO_TMP_DIRS=()
  return "$rc"
}

# Registers a folder to be removed on exit.
remove_on_exit() { _TAVRINO_TMP_DIRS+=("$1"); }

# ---------------------------------------------------------------------------------------------------
# PostgreSQL

# db/schema.sql with its \ir includes written out in place, for psql sessions fed on standard input
# (where \ir would resolve against the session's working folder instead of db/).
schema_sql() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" =~ ^\\ir[[:space:]]+([^[:space:]]+) ]]; then
      cat "$TAVRINO_ROOT/db/${BASH_REMATCH[1]}"
    else
      printf '%s\n' "$line"
    fi
  done <"$TAVRINO_ROOT/db/schema.sql"
}

# Folder holding initdb and pg_ctl: the newest /usr/lib/postgresql/<version>/bin, else the PATH.
pg_bindir() {
  local d best="" v bestv=0
  for d in /usr/lib/postgresql/*/bin; do
    if [ ! -x "$d/initdb" ] || [ ! -x "$d/pg_ctl" ]; then continue; fi
    v=$(basename "$(dirname "$d")"); v=${v%%.*}
    if [[ "$v" =~ ^[0-9]+$ ]] && [ "$v" -gt "$bestv" ]; then bestv=$v; best=$d; fi
  done
  if [ -z "$best" ] && command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
    best=$(dirname "$(readlink -f "$(command -v pg_ctl)")")
  fi
  [ -n "$best" ] || die "initdb/pg_ctl not found (is the postgresql package installed?)"
  echo "$best"
}

# Runs a command as the postgres user from / (its own working folder may be closed to it).
as_postgres() { (cd / && runuser -u postgres -- "$@"); }

# pg_init DATA_DIR [initdb options...]: makes a new cluster in DATA_DIR, whose parent postgres owns.
pg_init() {
  local data=$1; shift
  as_postgres "$(pg_bindir)/initdb" -D "$data" -U postgres --encoding=UTF8 --locale=C.UTF-8 \
    --no-sync "$@" >"$(dirname "$data")/initdb.log" 2>&1 \
    || { cat "$(dirname "$data")/initdb.log" >&2; die "initdb failed for $data"; }
}

# pg_start DATA_DIR SOCKET_DIR PORT [extra server options]: starts the cluster on 127.0.0.1:PORT and
# waits until it accepts connections. The log goes to <parent of DATA_DIR>/postgres.log.
# fsync is off, as befits a throw-away cluster; a cluster whose data must survive a crash of the
# machine passes "-c fsync=on" among the extra options (the later setting wins).
pg_start() {
  local data=$1 sock=$2 port=$3 extra=${4:-}
  local logfile
  logfile="$(dirname "$data")/postgres.log"
  if ! as_postgres "$(pg_bindir)/pg_ctl" -D "$data" -l "$logfile" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -k $sock -p $port -c fsync=off $extra" start >/dev/null; then
    tail -n 30 "$logfile" >&2 2>/dev/null
    die "PostgreSQL did not start (data $data, port $port)"
  fi
  _TAVRINO_PG_DATA=$data
}

# Stops the cluster this shell started, if any.
pg_stop() {
  local data=$_TAVRINO_PG_DATA
  [ -n "$data" ] || return 0
  _TAVRINO_PG_DATA=""
  local bin
  bin=$(pg_bindir)
  as_postgres "$bin/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null 2>&1 \
    || as_postgres "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 \
    || log "warning: PostgreSQL in $data did not stop"
}

# ---------------------------------------------------------------------------------------------------
# s3rver (installed by `npm ci` from package-lock.json)

# s3_start DATA_DIR PORT: starts s3rver on 127.0.0.1:PORT and waits until it answers.
s3_start() {
  local dir=$1 port=$2
  local bin="$TAVRINO_ROOT/node_modules/.bin/s3rver"
  [ -x "$bin" ] || die "s3rver is not installed (run scripts/setup)"
  mkdir -p "$dir"
  "$bin" --directory "$dir" --address 127.0.0.1 --port "$port" --silent </dev/null >"$dir.log" 2>&1 &
  _TAVRINO_S3_PID=$!
  for _ in $(seq 1 300); do
    if port_open "$port"; then return 0; fi
    if ! kill -0 "$_TAVRINO_S3_PID" 2>/dev/null; then
      _TAVRINO_S3_PID=""
      cat "$dir.log" >&2
      die "s3rver exited at start (port $port)"
    fi
    sleep 0.1
  done
  die "s3rver did not answer on port $port"
}

s3_stop() {
  local pid=$_TAVRINO_S3_PID
  [ -n "$pid" ] || return 0
  _TAVRINO_S3_PID=""
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
