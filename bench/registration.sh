#!/usr/bin/env bash
# Incoming-letter registrations per second (POST /api/v1/letters/incoming) at 16 connections, with
# INCOMING_LETTER_DEPARTMENT_RECIPIENTS naming two departments of 25 active members each, and the
# database round trips each registration costs (transaction and savepoint statements included).
# The caller is the administrator, member of a third department of its own (the registering office),
# so every letter reaches 51 recipients in 3 departments. No notification key: nothing is sent.
# Usage: bench/registration.sh [seconds, default 10]. Needs a built server (build/server or SERVER_BIN).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
secs=${1:-10}
conns=16

echo "$(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_start

bench_psql -v admin="$ADMIN_ID" >/dev/null <<'SQL'
WITH d AS (
  INSERT INTO departments (name, code, path) VALUES
    ('Secretariat', 'SEC', 'SEC'), ('Finance', 'FIN', 'FIN'), ('Legal', 'LEG', 'LEG')
  RETURNING id, code
), u AS (
  INSERT INTO users (name, username, email, password_hash)
  SELECT 'Member ' || n, 'member' || n, 'member' || n || '@bench.local', '!no-login'
  FROM generate_series(1, 50) AS n
  RETURNING id, username
)
INSERT INTO user_department (user_id, department_id)
SELECT u.id, d.id FROM u JOIN d
  ON d.code = CASE WHEN substr(u.username, 7)::int <= 25 THEN 'FIN' ELSE 'LEG' END
UNION ALL
SELECT :'admin'::uuid, d.id FROM d WHERE d.code = 'SEC';

INSERT INTO app_settings (key, value)
SELECT 'INCOMING_LETTER_DEPARTMENT_RECIPIENTS',
       jsonb_build_object('department_ids', jsonb_agg(id::text ORDER BY code))
FROM departments WHERE code IN ('FIN', 'LEG');
SQL
# Statistics for the planner, as a database in service has them.
bench_psql -c ANALYZE >/dev/null

body='{"subject":"Benchmark letter"}'
url="http://127.0.0.1:$app_port/api/v1/letters/incoming"
cat >"$work/registration.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA

letters() { bench_value "SELECT count(*) FROM letters_incoming"; }

# One registration on its own: check what it wrote and list its statements.
status=$(http_status POST /api/v1/letters/incoming "$body")
[ "$status" = 201 ] || die "warm-up registration answered $status"
bench_reset_stats
status=$(http_status POST /api/v1/letters/incoming "$body")
[ "$status" = 201 ] || die "registration answered $status"
sleep 0.5
written=$(bench_value "SELECT (SELECT count(*) FROM letter_incoming_recipients WHERE letter_id = l.id) || ' recipients ('
                              || (SELECT count(*) FROM letter_incoming_recipients WHERE letter_id = l.id AND status = 'completed')
                              || ' completed), '
                              || (SELECT count(*) FROM letter_incoming_dispositions_department WHERE letter_incoming_id = l.id)
                              || ' disposition departments, '
                              || (SELECT count(*) FROM letter_incoming_activity_logs WHERE letter_id = l.id)
                              || ' activity-log rows, number ' || l.letter_number
                         FROM letters_incoming l ORDER BY l.created_at DESC LIMIT 1")
per_registration=$(bench_calls)
echo "One registration: $written; $per_registration statements:"
bench_statements 100 | awk -F'\t' '{printf "  %3d  %s\n", $1, $3}'
echo

# A short run first, not counted: the pool opens its connections (a new PostgreSQL session may take
# a tenth of a second or more) before the measured run starts.
wrk_run 2 "$conns" "$work/registration.lua" "$url"
bench_reset_stats
before=$(letters)
sessions_before=$(bench_sessions)
log_before=$(bench_log_lines)
wrk_run "$secs" "$conns" "$work/registration.lua" "$url"
sleep 1  # registrations still running when wrk stopped finish and are counted below
calls=$(bench_calls)
registered=$(( $(letters) - before ))
sessions=$(( $(bench_sessions) - sessions_before ))
bench_report_failures "$((log_before + 1))"

echo "Statements during the wrk run (calls, calls per registration, mean ms in the database, text):"
bench_statements 100 | awk -F'\t' -v n="$registered" '{printf "  %8d %7.3f %8.3f  %s\n", $1, $1 / n, $2, $3}'
echo
printf 'registrations/s (wrk, %s connections): %s\n' "$conns" "$WRK_RPS"
printf 'completed requests: %s (failed or not 2xx: %s); letters written: %s\n' "$WRK_REQUESTS" "$WRK_BAD" "$registered"
printf 'statements: %s; round trips per registration: %.2f\n' "$calls" \
  "$(awk -v a="$calls" -v b="$registered" 'BEGIN{print a/b}')"
printf 'new server connections during the run: %s\n' "$sessions"
bench_log_summary "$((log_before + 1))" "$registered"
echo
echo "wrk latency:"
awk '/Latency Distribution/ {on=1; next} on && /%/ {print "  " $0} on && !/%/ {on=0}' <<<"$WRK_OUT"
