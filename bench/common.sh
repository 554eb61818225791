# shellcheck shell=bash
# Shared by the benchmarks that need the server and a database (guard, login, registration, ...): a throw-away PostgreSQL with pg_stat_statements,
# the schema and seed data, the administrator's password, the server and a login.
#
# The server connects as its own role ($BENCH_APP_ROLE); every statement count below is taken over that
# role only, so the scripts' own psql sessions and pgbench (run as postgres) never count.
#
# Source it from bash with `set -euo pipefail` in force, then call bench_start. BENCH_POOL_IDLE (or
# BENCH_MAX_IDLE) and BENCH_POOL_OPEN set the server's pool (default 64 / 64).

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

BENCH_DB=tavrino
BENCH_APP_ROLE=tavrino
BENCH_ADMIN_EMAIL=admin@tavrino.local
# The server's pool: idle connections kept and open connections at most. Keep idle = open: with fewer
# idle than busy connections, every connection given back beyond the idle count is closed and the next
# request opens a new PostgreSQL session (a tenth of a second or more on a loaded machine).
BENCH_POOL_IDLE=${BENCH_POOL_IDLE:-${BENCH_MAX_IDLE:-64}}
BENCH_POOL_OPEN=${BENCH_POOL_OPEN:-64}

# Set by bench_start and wrk_run, read by the scripts.
work="" pg_port="" app_port="" server_pid="" ADMIN_ID="" TOKEN="" JWT_SECRET="" server_bin=""
# shellcheck disable=SC2034
WRK_RPS="" WRK_REQUESTS="" WRK_BAD=0 WRK_OUT=""

# Superuser session in the benchmark database (trust authentication over TCP).
bench_psql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d "$BENCH_DB" "$@"; }
# One value, unaligned.
bench_value() { bench_psql -At -c "$1"; }

# Loads a seed script (psql variable "admin" = the administrator's id), then VACUUM ANALYZE for the
# statistics and visibility map a database in service has, and prints the time taken with what
# the counting statement $2 reports.
bench_seed() {
  local started
  started=$(date +%s)
  bench_psql -v admin="$ADMIN_ID" -f "$1" >/dev/null
  bench_psql -c "VACUUM ANALYZE" >/dev/null
  echo "Seeded in $(( $(date +%s) - started )) s: $(bench_value "$2")"
}

# Statements the server has run since the last reset: the sum of calls over its role.
bench_calls() {
  bench_value "SELECT coalesce(sum(s.calls), 0) FROM pg_stat_statements s
                 JOIN pg_roles r ON r.oid = s.userid
                 JOIN pg_database d ON d.oid = s.dbid
                WHERE r.rolname = '$BENCH_APP_ROLE' AND d.datname = '$BENCH_DB'"
}

bench_reset_stats() { bench_value "SELECT pg_stat_statements_reset()" >/dev/null; }

# The server's statements since the last reset, most frequent first: calls, mean time in the database
# (ms), then the text (one line, cut at $1 characters, default 150), separated by tabs.
bench_statements() {
  local width=${1:-150}
  bench_psql -At -F $'\t' -c "SELECT s.calls, round(s.mean_exec_time::numeric, 3),
                                     left(regexp_replace(s.query, '\s+', ' ', 'g'), $width)
                                FROM pg_stat_statements s
                                JOIN pg_roles r ON r.oid = s.userid
                                JOIN pg_database d ON d.oid = s.dbid
                               WHERE r.rolname = '$BENCH_APP_ROLE' AND d.datname = '$BENCH_DB'
                               ORDER BY s.calls DESC, s.query"
}

# Sessions the server's role has opened so far (from the connection log).
bench_sessions() { grep -c "connection authorized: user=$BENCH_APP_ROLE " "$work/postgres.log" || true; }

# Lines the server has written to its log (error level, on its standard output) so far.
bench_log_lines() { wc -l <"$work/server.log"; }

# wrk_run SECONDS CONNECTIONS LUA URL: runs wrk (an answer later than WRK_TIMEOUT seconds, default 2,
# counts as a time-out) and sets WRK_RPS, WRK_REQUESTS, WRK_BAD (non-2xx/3xx
# answers plus socket errors) and WRK_OUT (the full report).
# shellcheck disable=SC2034
wrk_run() {
  local secs=$1 conns=$2 lua=$3 url=$4 threads
  threads=$(nproc)
  [ "$threads" -le "$conns" ] || threads=$conns
  WRK_OUT=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --timeout "${WRK_TIMEOUT:-2}s" --latency -s "$lua" "$url")
  WRK_RPS=$(awk '/Requests\/sec/ {print $2}' <<<"$WRK_OUT")
  WRK_REQUESTS=$(awk '/requests in/ {print $1}' <<<"$WRK_OUT")
  local non2xx sock
  non2xx=$(awk '/Non-2xx or 3xx responses/ {print $NF}' <<<"$WRK_OUT")
  sock=$(awk '/Socket errors/ {n=0; for (i=1;i<=NF;i++) if ($i ~ /^[0-9]+,?$/) n+=$i+0; print n}' <<<"$WRK_OUT")
  WRK_BAD=$(( ${non2xx:-0} + ${sock:-0} ))
}

# bench_log_summary FIRST_LINE [UNITS]: the server's log entries from line FIRST_LINE on (JSON lines
# and the database layer's slow-statement reports): their number, per unit when UNITS is given, and
# the most frequent ones.
bench_log_summary() {
  python3 - "$work/server.log" "$1" "${2:-0}" <<'PY' || true
import collections, json, re, sys
path, first, units = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, errors="replace") as f:
    lines = f.read().split("\n")[first - 1:]
seen = collections.Counter()
i = 0
while i < len(lines):
    line = lines[i]
    i += 1
    if not line.strip():
        continue
    if "[db] " in line:
        # The database layer's report: a heading, then the statement up to an empty line or a JSON entry.
        text = []
        while i < len(lines) and lines[i].strip() and not lines[i].startswith("{"):
            text.append(lines[i].strip())
            i += 1
        sql = re.sub(r"^\[[^]]*\] \[[^]]*\] ", "", " ".join(text))
        key = line.split("[db] ", 1)[1] + ": " + sql
    else:
        try:
            e = json.loads(line)
            key = e.get("msg", "") + (" (error: %s)" % e["error"] if "error" in e else "")
        except ValueError:
            key = line.strip()
    seen[key[:150]] += 1
total = sum(seen.values())
per = " (%.1f per registration)" % (total / units) if units else ""
print("server log entries (error level) during the run: %d%s" % (total, per))
for key, n in seen.most_common(4):
    print("  %8d x %s" % (n, key))
PY
}

# After a wrk run: wrk's error lines and the server's most frequent messages, when anything failed.
bench_report_failures() {
  [ "$WRK_BAD" != 0 ] || return 0
  log "warning: $WRK_BAD requests failed or were not answered 2xx"
  grep -E 'Socket errors|Non-2xx' <<<"$WRK_OUT" | sed 's/^ */  wrk: /' >&2 || true
  bench_log_summary "${1:-1}" >&2
}

bench_stop_server() {
  local pid=${server_pid:-}
  [ -n "$pid" ] || return 0
  server_pid=""
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# bench_start_server IDLE OPEN: (re)starts the server on $app_port with that pool (idle connections
# kept, open connections at most) and waits until it listens. Tokens stay valid across restarts.
bench_start_server() {
  bench_stop_server
  mkdir -p "$work/app/infra"
  cat >"$work/app/infra/local.yaml" <<YAML
server:
  port: "$app_port"
postgresql:
  host: 127.0.0.1
  port: $pg_port
  db: $BENCH_DB
  username: $BENCH_APP_ROLE
  ssl-mode: disable
  max-idle-connections-in-second: $1
  max-open-connections-in-second: $2
jwt:
  token:
    secret: $JWT_SECRET
log:
  log_level: error
  log_format: json
novu:
  # Empty: no notifications leave the machine.
  api_key: ""
YAML
  (cd "$work/app" && ENV_MODE=local exec "$server_bin" >>"$work/server.log" 2>>"$work/server.err") &
  server_pid=$!
  for _ in $(seq 1 100); do port_open "$app_port" && break; sleep 0.1; done
  port_open "$app_port" || { cat "$work/server.err" >&2; die "server did not start"; }
}

# bench_start: everything up to a logged-in administrator. Sets work (temporary folder), pg_port,
# app_port, server_pid, ADMIN_ID and TOKEN.
bench_start() {
  need_root
  cd "$TAVRINO_ROOT" || exit 1
  cleanup_on_exit
  local tool
  for tool in wrk pgbench psql htpasswd curl python3; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
  done
  server_bin=${SERVER_BIN:-$TAVRINO_ROOT/build/server}
  [ -x "$server_bin" ] || die "build the server first (scripts/test or scripts/run), or set SERVER_BIN"

  work=$(mktemp -d /tmp/tavrino-bench.XXXXXX)
  remove_on_exit "$work"
  chown postgres:postgres "$work"
  # The script's exit status survives the trap; set +e lets every clean-up step run.
  trap 'set +e; bench_stop_server; _tavrino_cleanup' EXIT

  pg_port=$(free_port)
  pg_init "$work/data" --auth=trust
  # Room for the server's 64 connections beside pgbench's 64; every session start is logged so that
  # the server's new connections can be counted.
  pg_start "$work/data" "$work" "$pg_port" \
    "-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_utility=on -c max_connections=200 -c log_connections=on"

  psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d postgres >/dev/null <<SQL
CREATE ROLE $BENCH_APP_ROLE LOGIN;
CREATE DATABASE $BENCH_DB OWNER $BENCH_APP_ROLE;
SQL
  bench_psql -c "CREATE EXTENSION pg_stat_statements" >/dev/null
  # The schema and seed belong to the server's role, as scripts/run has it.
  local app_psql=(psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U "$BENCH_APP_ROLE" -d "$BENCH_DB")
  "${app_psql[@]}" -f db/schema.sql >/dev/null
  "${app_psql[@]}" -f db/seed.sql >/dev/null

  ADMIN_PASSWORD=$(random_hex 12)
  local hash
  hash=$(htpasswd -nbBC 10 "" "$ADMIN_PASSWORD" | tr -d ':\n')
  ADMIN_ID=$(printf "UPDATE users SET password_hash = :'hash' WHERE email = :'email' RETURNING id;\n" |
    bench_psql -At -v hash="$hash" -v email="$BENCH_ADMIN_EMAIL")
  [ -n "$ADMIN_ID" ] || die "no user $BENCH_ADMIN_EMAIL after db/seed.sql"

  JWT_SECRET=$(random_hex 32)
  app_port=$(free_port)
  bench_start_server "$BENCH_POOL_IDLE" "$BENCH_POOL_OPEN"

  local answer
  answer=$(curl -sS -X POST -H 'Content-Type: application/json' \
    --data "{\"email\":\"$BENCH_ADMIN_EMAIL\",\"password\":\"$ADMIN_PASSWORD\"}" \
    "http://127.0.0.1:$app_port/api/v1/auth/login")
  TOKEN=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])' <<<"$answer" 2>/dev/null) ||
    die "login failed: $answer"
}

# http_status METHOD PATH [BODY]: the status of one authenticated request.
http_status() {
  local args=(-sS -o /dev/null -w '%{http_code}' -X "$1" -H "Authorization: Bearer $TOKEN")
  [ $# -lt 3 ] || args+=(-H 'Content-Type: application/json' --data "$3")
  curl "${args[@]}" "http://127.0.0.1:$app_port$2"
}
