#!/usr/bin/env bash
# The incoming-letter list (GET /api/v1/letters/incoming) over 1,000,000 letters at 64 connections: the
# first page, and a filtered, searched page. The letters reach 100 departments of 100 users each (10,000
# users): every letter one or two departments, two recipients in each, with one disposition whose
# department rows are pending, read or completed; about a third of the recipient rows are read, 1 in 20
# archived, 1 letter in 100 deleted, 1 in 3 has an attachment. The caller is the administrator, a member
# of the first department and one of its 100 users.
# Usage: bench/incoming_list.sh [seconds, default 10]. Needs a built server (build/server or SERVER_BIN).
# The pool keeps 64 idle connections (BENCH_MAX_IDLE), so that the run measures the list, not the
# opening of sessions.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
secs=${1:-10}
conns=64
export BENCH_MAX_IDLE=${BENCH_MAX_IDLE:-64}

echo "$(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_start

bench_seed "$(dirname "${BASH_SOURCE[0]}")/incoming_list.sql" "SELECT (SELECT count(*) FROM letters_incoming) || ' letters, '
  || (SELECT count(*) FROM letter_incoming_recipients) || ' recipient rows, '
  || (SELECT count(*) FROM letter_incoming_dispositions_department) || ' department rows, '
  || (SELECT count(*) FROM letter_incoming_attachments) || ' attachments'"

# A fresh login: the token carries the administrator's new department.
answer=$(curl -sS -X POST -H 'Content-Type: application/json' \
  --data "{\"email\":\"$BENCH_ADMIN_EMAIL\",\"password\":\"$ADMIN_PASSWORD\"}" \
  "http://127.0.0.1:$app_port/api/v1/auth/login")
TOKEN=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])' <<<"$answer")

priorities=$(bench_value "SELECT string_agg(id::text, ',' ORDER BY level) FROM priorities WHERE level IN (2, 4)")
first_page="/api/v1/letters/incoming"
filtered_page="/api/v1/letters/incoming?page=2&limit=20&q=budget&is_dispositioned=false&is_archived=false&priority_ids=${priorities//,/%2C}"

measure() {
  local name=$1 path=$2 url="http://127.0.0.1:$app_port$2"
  cat >"$work/list.lua" <<LUA
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA
  local summary
  summary=$(curl -sS -H "Authorization: Bearer $TOKEN" "$url" | python3 -c '
import json, sys
d = json.load(sys.stdin)["data"]
p = d["pagination"]
print("%d letters on the page, total_count %d, total_pages %d, total_unread %d" %
      (len(d["letters"]), p["total_count"], p["total_pages"], d["total_unread"]))')
  echo "$name: $path"
  echo "  answer: $summary"
  wrk_run 2 "$conns" "$work/list.lua" "$url"  # warm-up, not counted
  bench_reset_stats
  local log_before
  log_before=$(bench_log_lines)
  wrk_run "$secs" "$conns" "$work/list.lua" "$url"
  bench_report_failures "$((log_before + 1))"
  printf '  requests/s (wrk, %s connections): %s; completed %s (failed or not 2xx: %s)\n' \
    "$conns" "$WRK_RPS" "$WRK_REQUESTS" "$WRK_BAD"
  echo "  latency:"
  awk '/Latency Distribution/ {on=1; next} on && /%/ {print "    " $0} on && !/%/ {on=0}' <<<"$WRK_OUT"
  echo "  statements (calls per request, mean ms in the database, text):"
  bench_statements 110 | awk -F'\t' -v n="$WRK_REQUESTS" '{printf "    %6.2f %8.3f  %s\n", $1 / n, $2, $3}'
  echo
}

measure "First page" "$first_page"
measure "Filtered, searched page" "$filtered_page"
