#!/usr/bin/env bash
# The outgoing-letter list (GET /api/v1/letters/outgoing) over 1,000,000 letters at 64 connections: the
# first page, and a filtered, searched page sorted by subject. The letters reach 1,000 users through two
# recipient rows each (bench/outgoing_list.sql); the caller is the administrator, a recipient of 0.2 % of
# them (about 2,000 letters), as every user is.
# Usage: bench/outgoing_list.sh [seconds, default 10]. Needs a built server (build/server or SERVER_BIN).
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

bench_seed "$(dirname "${BASH_SOURCE[0]}")/outgoing_list.sql" "SELECT (SELECT count(*) FROM letters_outgoing) || ' letters, '
  || (SELECT count(*) FROM letter_outgoing_recipients) || ' recipient rows, '
  || (SELECT count(*) FROM letter_outgoing_approvals) || ' approval rows, '
  || (SELECT count(*) FROM letter_outgoing_attachments) || ' attachments'"

priority=$(bench_value "SELECT id FROM priorities WHERE level = 2")
first_page="/api/v1/letters/outgoing"
filtered_page="/api/v1/letters/outgoing?page=2&limit=20&q=budget&is_archived=false&priority_id=$priority&from_date=2025-01-01&to_date=2025-12-31&sort_by=subject&sort_order=desc"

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
items = d["items"]
print("%d letters on the page, total %d, %d recipients, %d attachments, %d approval rows" %
      (len(items), d["total"], sum(len(i.get("recipients", [])) for i in items),
       sum(len(i.get("attachments", [])) for i in items), sum(len(i.get("approvals", [])) for i in items)))')
  echo "$name: $path"
  echo "  answer: $summary"
  wrk_run 2 "$conns" "$work/list.lua" "$url"  # warm-up, not counted
  bench_reset_stats
  local log_before load_before
  log_before=$(bench_log_lines)
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  wrk_run "$secs" "$conns" "$work/list.lua" "$url"
  bench_report_failures "$((log_before + 1))"
  printf '  requests/s (wrk, %s connections): %s; completed %s (failed or not 2xx: %s); load average %s before, %s after\n' \
    "$conns" "$WRK_RPS" "$WRK_REQUESTS" "$WRK_BAD" "$load_before" "$(cut -d' ' -f1 /proc/loadavg)"
  echo "  latency:"
  awk '/Latency Distribution/ {on=1; next} on && /%/ {print "    " $0} on && !/%/ {on=0}' <<<"$WRK_OUT"
  echo "  statements (calls per request, mean ms in the database, text):"
  bench_statements 110 | awk -F'\t' -v n="$WRK_REQUESTS" '{printf "    %6.2f %8.3f  %s\n", $1 / n, $2, $3}'
  echo
}

measure "First page" "$first_page"
measure "Filtered, searched page sorted by subject" "$filtered_page"
