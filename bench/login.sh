#!/usr/bin/env bash
# Logins per second (POST /api/v1/auth/login, the administrator's right password) at 16 and 64
# connections, beside what the machine's cores can do: cores / the time of one bcrypt verification
# of the same hash, timed single-threaded in the same run (before and after the logins), and what
# one process per core verifying that hash achieves right after the logins.
# Usage: bench/login.sh [seconds per run, default 10]. Needs a built server (build/server or SERVER_BIN).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
secs=${1:-10}
# A login waits for its turn at the cores: at 64 connections on a busy machine that takes seconds, and
# wrk's default of 2 s would count it as a failure.
export WRK_TIMEOUT=30

echo "$(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_start
hash=$(bench_value "SELECT password_hash FROM users WHERE id = '$ADMIN_ID'")

# Seconds of one bcrypt verification of the administrator's hash (libcrypt, as the server uses it):
# the median of 9 in a row on one thread.
bcrypt_secs() {
  python3 - "$hash" "$ADMIN_PASSWORD" <<'PY'
import statistics, sys, time, warnings
warnings.simplefilter("ignore")
import crypt
h, pw = sys.argv[1], sys.argv[2]
times = []
for _ in range(9):
    t = time.perf_counter()
    ok = crypt.crypt(pw, h) == h
    times.append(time.perf_counter() - t)
    assert ok, "the password does not match its hash"
print("%.6f" % statistics.median(times))
PY
}

# Verifications per second of the same hash with one process per core for the given seconds: what the
# cores give to bcrypt at this moment. On a shared machine the scheduler shares the cores between
# sessions, so this can lie far below cores / one verification's time, and so can the server.
bcrypt_parallel() {
  python3 - "$hash" "$ADMIN_PASSWORD" "$(nproc)" "$1" <<'PY'
import multiprocessing, sys, time, warnings
warnings.simplefilter("ignore")
import crypt
h, pw, n, secs = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
def work(_):
    done, end = 0, time.perf_counter() + secs
    while time.perf_counter() < end:
        crypt.crypt(pw, h)
        done += 1
    return done
with multiprocessing.Pool(n) as pool:
    print("%.1f" % (sum(pool.map(work, range(n))) / secs))
PY
}

cat >"$work/login.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"email":"$BENCH_ADMIN_EMAIL","password":"$ADMIN_PASSWORD"}'
LUA
url="http://127.0.0.1:$app_port/api/v1/auth/login"

before=$(bcrypt_secs)
# Not counted: the pool opens its connections.
wrk_run 2 16 "$work/login.lua" "$url"
declare -A rps load p99 bad
for c in 16 64; do
  load[$c]=$(cut -d' ' -f1 /proc/loadavg)
  log_before=$(bench_log_lines)
  wrk_run "$secs" "$c" "$work/login.lua" "$url"
  bench_report_failures "$((log_before + 1))"
  rps[$c]=$WRK_RPS bad[$c]=$WRK_BAD
  p99[$c]=$(awk '/Latency Distribution/ {on=1; next} on && $1 == "99%" {print $2; exit}' <<<"$WRK_OUT")
done
after=$(bcrypt_secs)
parallel=$(bcrypt_parallel "$secs")

cores=$(nproc)
bcrypt=$(awk -v a="$before" -v b="$after" 'BEGIN{printf "%.6f", (a+b)/2}')
limit=$(awk -v n="$cores" -v t="$bcrypt" 'BEGIN{printf "%.1f", n/t}')
printf 'one bcrypt verification: %.1f ms before, %.1f ms after the logins; %s cores / %.1f ms = %s logins/s\n' \
  "$(awk -v t="$before" 'BEGIN{print t*1000}')" "$(awk -v t="$after" 'BEGIN{print t*1000}')" \
  "$cores" "$(awk -v t="$bcrypt" 'BEGIN{print t*1000}')" "$limit"
printf '%s processes verifying the same hash for %s s: %s verifications/s\n' "$cores" "$secs" "$parallel"
printf '%-12s %10s %8s %12s %10s %8s %8s\n' connections "logins/s" ratio "ratio (par.)" p99 load failed
for c in 16 64; do
  printf '%-12s %10s %8.2f %12.2f %10s %8s %8s\n' "$c" "${rps[$c]}" \
    "$(awk -v a="${rps[$c]}" -v b="$limit" 'BEGIN{print a/b}')" \
    "$(awk -v a="${rps[$c]}" -v b="$parallel" 'BEGIN{print a/b}')" "${p99[$c]}" "${load[$c]}" "${bad[$c]}"
done
echo "ratio: logins/s / (cores / one verification); ratio (par.): logins/s / the parallel verifications/s"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
