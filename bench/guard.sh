#!/usr/bin/env bash
# Throughput of a guarded read route (GET /api/v1/master/labels with the administrator's bearer token)
# at 64 connections, the database round trips each request costs, and beside it pgbench running the
# very statements of one such request (the database's own limit on this machine); then the same route
# with a low idle setting of the pool (BENCH_CHURN_IDLE, default 16), which makes connections churn.
# Usage: bench/guard.sh [seconds per run, default 10]. Needs a built server (build/server or SERVER_BIN).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
secs=${1:-10}
conns=64

echo "$(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_start

bench_psql >/dev/null <<'SQL'
INSERT INTO labels (name, color) VALUES
  ('Urgent', '#d32f2f'), ('Confidential', '#7b1fa2'), ('Finance', '#388e3c'),
  ('Legal', '#1976d2'), ('Follow-up', '#f57c00');
SQL
# Statistics for the planner, as a database in service has them (autovacuum never analyzes tables this
# small; without statistics planning these statements costs several times more).
bench_psql -c ANALYZE >/dev/null

url="http://127.0.0.1:$app_port/api/v1/master/labels"
cat >"$work/guard.lua" <<LUA
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA

for _ in 1 2 3; do
  status=$(http_status GET /api/v1/master/labels)
  [ "$status" = 200 ] || die "warm-up request answered $status"
done

# One request with every statement logged: the statements and their parameter values, in order.
bench_psql >/dev/null <<'SQL'
ALTER SYSTEM SET log_line_prefix = '@@%p|%u|%d@@ ';
ALTER SYSTEM SET log_statement = 'all';
SELECT pg_reload_conf();
SQL
sleep 1
bench_reset_stats
log_offset=$(stat -c %s "$work/postgres.log")
status=$(http_status GET /api/v1/master/labels)
[ "$status" = 200 ] || die "logged request answered $status"
bench_psql >/dev/null <<'SQL'
ALTER SYSTEM RESET log_statement;
SELECT pg_reload_conf();
SQL
sleep 1
per_request=$(bench_calls)

# The pgbench script: each statement as the server sent it, its parameters as pgbench variables
# (extended protocol, like the server's unnamed statements); the variables' values go to -D options.
python3 - "$work/postgres.log" "$log_offset" "$BENCH_APP_ROLE" "$work/request.sql" "$work/request.vars" <<'PY'
import re, sys
log, offset, role, script, varsfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
with open(log, encoding="utf-8", errors="replace") as f:
    f.seek(offset)
    text = f.read()
entries = []
for line in text.split("\n"):
    m = re.match(r"@@(\d+)\|([^|]*)\|([^@]*)@@ (\w+):  (.*)", line)
    if m:
        entries.append([m.group(2), m.group(4), m.group(5)])
    elif entries and line:
        entries[-1][2] += "\n" + line
statements = []
for user, level, msg in entries:
    if user != role:
        continue
    if level == "LOG":
        m = re.match(r"(?:statement|execute [^:]*): (.*)", msg, re.S)
        if m:
            statements.append([m.group(1), {}])
    elif level == "DETAIL" and statements:
        m = re.match(r"[Pp]arameters: (.*)", msg, re.S)
        if m:
            for n, v in re.findall(r"\$(\d+) = (NULL|'(?:[^']|'')*')", m.group(1)):
                statements[-1][1][n] = None if v == "NULL" else v[1:-1].replace("''", "'")
names = {}
lines = []
for sql, params in statements:
    def sub(m):
        v = params.get(m.group(1))
        if v is None:
            return "NULL"
        if v not in names:
            names[v] = "v%d" % (len(names) + 1)
        return ":" + names[v]
    lines.append(re.sub(r"\$(\d+)\b", sub, " ".join(sql.split())).rstrip(";") + ";")
with open(script, "w") as f:
    f.write("\n".join(lines) + "\n")
with open(varsfile, "w") as f:
    for v, name in names.items():
        f.write("%s=%s\n" % (name, v))
PY
logged=$(wc -l <"$work/request.sql")
[ "$logged" = "$per_request" ] ||
  die "the log shows $logged statements for one request, pg_stat_statements $per_request"
pgbench_defs=()
while IFS= read -r def; do pgbench_defs+=(-D "$def"); done <"$work/request.vars"

echo "Statements of one request ($per_request; pgbench script, variables: $(tr '\n' ' ' <"$work/request.vars")):"
sed 's/^/  /' "$work/request.sql"
echo

# wrk's latency percentiles (p50 p99) from the last run.
wrk_percentile() { awk -v p="$1" '/Latency Distribution/ {on=1; next} on && $1 == p {print $2; exit}' <<<"$WRK_OUT"; }
wrk_timeouts() { awk '/Socket errors/ {for (i=1;i<=NF;i++) if ($i == "timeout") {print $(i-1)+0; exit}}' <<<"$WRK_OUT"; }
load1() { cut -d' ' -f1 /proc/loadavg; }
# CPU seconds (user + system) the given processes have used so far.
cpu_secs() {
  local f
  for f in "$@"; do cat "/proc/$f/stat" 2>/dev/null || true; done |
    awk -v hz="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); t += $12 + $13} END {print t / hz}'
}
# The PostgreSQL backends serving the server's connections.
app_backends() { bench_value "SELECT pid FROM pg_stat_activity WHERE usename = '$BENCH_APP_ROLE'"; }
# CPU seconds (user + system) of this shell's finished child processes, into CHILDREN_CPU (`times` must
# run in this very shell, not in a command substitution).
children_cpu() {
  times >"$work/times"
  CHILDREN_CPU=$(awk 'NR == 2 {gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4}' "$work/times")
}

# guard_run LABEL: a counted wrk run against the server as it is configured now, after a short run
# that is not counted (the pool opens its connections; a new PostgreSQL session may take a tenth of a
# second or more). Sets RUN_RPS, RUN_LOAD, RUN_P50, RUN_P99, RUN_TIMEOUTS, RUN_SESSIONS and RUN_CPU
# (the server's own CPU milliseconds per completed request), RUN_DB_CPU (the same for the PostgreSQL
# backends of the server's connections) and RUN_WRK_CPU (the same for wrk).
guard_run() {
  wrk_run 2 "$conns" "$work/guard.lua" "$url"
  bench_reset_stats
  local sessions_before log_before calls
  sessions_before=$(bench_sessions)
  log_before=$(bench_log_lines)
  RUN_LOAD=$(load1)
  local cpu_before db_before wrk_before backends
  mapfile -t backends < <(app_backends)
  cpu_before=$(cpu_secs "$server_pid")
  db_before=$(cpu_secs "${backends[@]}")
  children_cpu
  wrk_before=$CHILDREN_CPU
  wrk_run "$secs" "$conns" "$work/guard.lua" "$url"
  children_cpu
  RUN_WRK_CPU=$(awk -v a="$CHILDREN_CPU" -v b="$wrk_before" -v n="$WRK_REQUESTS" 'BEGIN{printf "%.3f", (a-b)*1000/n}')
  RUN_CPU=$(awk -v a="$(cpu_secs "$server_pid")" -v b="$cpu_before" -v n="$WRK_REQUESTS" 'BEGIN{printf "%.3f", (a-b)*1000/n}')
  # Only meaningful when no connection was opened during the run (the backends counted are those open
  # at its start).
  RUN_DB_CPU=$(awk -v a="$(cpu_secs "${backends[@]}")" -v b="$db_before" -v n="$WRK_REQUESTS" 'BEGIN{printf "%.3f", (a-b)*1000/n}')
  sleep 1
  calls=$(bench_calls)
  RUN_SESSIONS=$(( $(bench_sessions) - sessions_before ))
  RUN_RPS=$WRK_RPS RUN_P50=$(wrk_percentile 50%) RUN_P99=$(wrk_percentile 99%)
  RUN_TIMEOUTS=$(wrk_timeouts); RUN_TIMEOUTS=${RUN_TIMEOUTS:-0}
  bench_report_failures "$((log_before + 1))"
  echo "$1: statements during the wrk run (calls, calls per completed request, mean ms in the database, text):"
  bench_statements 100 | awk -F'\t' -v n="$WRK_REQUESTS" '{printf "  %8d %7.3f %8.3f  %s\n", $1, $1 / n, $2, $3}'
  printf '  completed requests: %s (failed or not 2xx: %s); round trips per request: %.3f\n' \
    "$WRK_REQUESTS" "$WRK_BAD" "$(awk -v a="$calls" -v b="$WRK_REQUESTS" 'BEGIN{print a/b}')"
  bench_log_summary "$((log_before + 1))" | sed 's/^/  /'
  echo
}

# The same statements straight from pgbench: no HTTP and no token verification, and every client keeps
# its own connection. Prepared once per connection (as the server runs a statement from its second use
# on a connection on), and in the extended protocol with an unnamed statement (parsed and planned at
# every execution), which shows how much of the database's time goes to parsing and planning.
pgbench_tps() {
  local out cpu_before
  children_cpu
  cpu_before=$CHILDREN_CPU
  out=$(pgbench -h 127.0.0.1 -p "$pg_port" -U postgres -n -M "$1" -c "$conns" -j "$(nproc)" \
    -T "$secs" "${pgbench_defs[@]}" -f "$work/request.sql" "$BENCH_DB" 2>&1) || {
    echo "$out" >&2
    die "pgbench failed"
  }
  # The transactions per second, then pgbench's own CPU milliseconds per transaction.
  children_cpu
  awk -v c="$CHILDREN_CPU" -v b="$cpu_before" -v secs="$secs" \
    '/^tps = / {printf "%s %.3f\n", $3, (c - b) * 1000 / ($3 * secs); exit}' <<<"$out"
}

# The route with the pool at the recommended setting (idle = open), then pgbench side by side.
guard_run "pool $BENCH_POOL_IDLE idle / $BENCH_POOL_OPEN open"
srv_rps=$RUN_RPS srv_load=$RUN_LOAD srv_p50=$RUN_P50 srv_p99=$RUN_P99 srv_to=$RUN_TIMEOUTS srv_sessions=$RUN_SESSIONS srv_cpu=$RUN_CPU srv_db_cpu=$RUN_DB_CPU srv_wrk_cpu=$RUN_WRK_CPU
pg_load=$(load1)
pg_out=$(pgbench_tps prepared)
read -r pg_prepared_tps pg_prepared_cpu <<<"$pg_out"
pg_out=$(pgbench_tps extended)
read -r pg_tps pg_cpu <<<"$pg_out"

# The same route with a low idle setting, to keep the cost of connection churn in view.
churn_idle=${BENCH_CHURN_IDLE:-16}
bench_start_server "$churn_idle" "$BENCH_POOL_OPEN"
guard_run "pool $churn_idle idle / $BENCH_POOL_OPEN open"

row='%-46s %10.0f %6s %9s %9s %9s %9s %11s %10s\n'
printf '%-46s %10s %6s %9s %9s %9s %9s %11s %10s\n' "" "req/s" "load" "p50" "p99" "timeouts" "sessions" \
  "CPU ms/req" "DB ms/req"
# shellcheck disable=SC2059
{
  printf "$row" "server, pool $BENCH_POOL_IDLE idle / $BENCH_POOL_OPEN open" \
    "$srv_rps" "$srv_load" "$srv_p50" "$srv_p99" "$srv_to" "$srv_sessions" "$srv_cpu" "$srv_db_cpu"
  printf "$row" "pgbench, the same statements prepared" "$pg_prepared_tps" "$pg_load" "" "" "" "" "$pg_prepared_cpu"
  printf "$row" "pgbench, the same statements unnamed" "$pg_tps" "" "" "" "" "" "$pg_cpu"
  printf "$row" "server, pool $churn_idle idle / $BENCH_POOL_OPEN open (churn)" \
    "$RUN_RPS" "$RUN_LOAD" "$RUN_P50" "$RUN_P99" "$RUN_TIMEOUTS" "$RUN_SESSIONS" "$RUN_CPU" "-"
}
echo "CPU ms/req: the server's own (pgbench's own for the pgbench rows); DB ms/req: its PostgreSQL backends;"
echo "wrk's own CPU per request: $srv_wrk_cpu ms"
printf 'ratio server / pgbench prepared: %.2f; server / pgbench unnamed: %.2f; churn setting / pgbench prepared: %.2f\n' \
  "$(awk -v a="$srv_rps" -v b="$pg_prepared_tps" 'BEGIN{print a/b}')" \
  "$(awk -v a="$srv_rps" -v b="$pg_tps" 'BEGIN{print a/b}')" \
  "$(awk -v a="$RUN_RPS" -v b="$pg_prepared_tps" 'BEGIN{print a/b}')"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
