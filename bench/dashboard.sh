#!/usr/bin/env bash
# The dashboard's routes (GET /api/v1/analytics/...) over a million letters of each kind, at 16
# connections: requests per second, p50 and p99 per route, and the mean time of each statement.
# Letters are spread over the last three years (about 900 a day of each kind); incoming letters have
# three recipient rows in 20 departments, outgoing letters two, and the administrator (the caller)
# is a recipient of every tenth outgoing letter. One letter in a hundred is soft-deleted.
# Usage: bench/dashboard.sh [seconds per route, default 10]. Needs a built server (build/server or
# SERVER_BIN).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
secs=${1:-10}
conns=16
letters=1000000

echo "$(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_start

seed_start=$(date +%s)
bench_psql -v admin="$ADMIN_ID" -v n="$letters" -f "$TAVRINO_ROOT/bench/dashboard-seed.sql" >/dev/null
bench_psql -c "VACUUM ANALYZE" >/dev/null
echo "Seeded $letters letters of each kind in $(( $(date +%s) - seed_start )) s: $(bench_value "SELECT
  (SELECT count(*) FROM letter_summary) || ' daily rows, '
  || (SELECT count(*) FROM department_letter_summary) || ' department rows, '
  || (SELECT count(*) FROM institution_letter_summary) || ' institution rows'")"

cat >"$work/get.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA

status=$(http_status GET /api/v1/analytics/dashboard)
[ "$status" = 200 ] || die "dashboard answered $status"
curl -sS -H "Authorization: Bearer $TOKEN" "http://127.0.0.1:$app_port/api/v1/analytics/dashboard" |
  python3 -c 'import json, sys
d = json.load(sys.stdin)["data"]
print("One dashboard: summary %s; %d priorities, %d departments, %d months, %d institutions, %d days" % (
    json.dumps(d["summary"]), len(d["priority_distribution"]), len(d["department_stats"]),
    len(d["monthly_trend"]), len(d["institution_stats"]), len(d["daily_activity"])))'

# A short run first, not counted: the pool opens its connections.
wrk_run 2 "$conns" "$work/get.lua" "http://127.0.0.1:$app_port/api/v1/analytics/dashboard"

echo
printf '%-22s %9s %9s %9s %8s  %s\n' route "req/s" p50 p99 failed "load average (1 min) after"
for route in dashboard priority-distribution department-stats monthly-trend status-distribution approval-metrics volume; do
  bench_reset_stats
  log_before=$(bench_log_lines)
  wrk_run "$secs" "$conns" "$work/get.lua" "http://127.0.0.1:$app_port/api/v1/analytics/$route"
  bench_report_failures "$((log_before + 1))"
  p50=$(awk '$1 == "50%" {print $2}' <<<"$WRK_OUT")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$WRK_OUT")
  printf '%-22s %9s %9s %9s %8s  %s\n' "$route" "$WRK_RPS" "$p50" "$p99" "$WRK_BAD" "$(cut -d' ' -f1 /proc/loadavg)"
  if [ "$route" = dashboard ]; then
    dashboard_statements=$(bench_statements 110)
  fi
done

echo
echo "Statements of the /dashboard run (calls, mean ms in the database, text):"
awk -F'\t' '{printf "  %8d %8.3f  %s\n", $1, $2, $3}' <<<"$dashboard_statements"
