#!/usr/bin/env bash
# Throughput of GET /health beside a static nginx answer on this machine, and the latency of a
# fresh request while 500 idle keep-alive connections are open. Both servers log at error level.
# Usage: bench/health.sh [seconds per run, default 10]. Needs a built server (build/server).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
need_root
cd "$TAVRINO_ROOT"
cleanup_on_exit
secs=${1:-10}
command -v wrk >/dev/null || die "wrk is not installed (scripts/setup installs it)"
command -v nginx >/dev/null || die "nginx is not installed (scripts/setup installs it)"
server_bin=${SERVER_BIN:-$TAVRINO_ROOT/build/server}
[ -x "$server_bin" ] || die "build the server first (scripts/test or scripts/run)"

work=$(mktemp -d /tmp/tavrino-bench.XXXXXX)
remove_on_exit "$work"
chown postgres:postgres "$work"
pg_port=$(free_port)
pg_init "$work/data" --auth=trust
pg_start "$work/data" "$work" "$pg_port"

app_port=$(free_port)
mkdir -p "$work/app/infra"
cat >"$work/app/infra/local.yaml" <<YAML
server:
  port: "$app_port"
postgresql:
  host: 127.0.0.1
  port: $pg_port
  db: postgres
  username: postgres
  ssl-mode: disable
  max-idle-connections-in-second: 4
  max-open-connections-in-second: 16
jwt:
  token:
    secret: bench-only-secret
log:
  log_level: error
  log_format: json
YAML
(cd "$work/app" && ENV_MODE=local exec "$server_bin" >/dev/null 2>"$work/server.err") &
server_pid=$!

ngx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<NGX
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log error;
events { worker_connections 4096; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$ngx_port;
    location / { default_type application/json; return 200 '{"status":"Healthy!!"}'; }
  }
}
NGX
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
trap 'kill $server_pid 2>/dev/null; nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -s stop 2>/dev/null; _tavrino_cleanup' EXIT

for _ in $(seq 1 100); do port_open "$app_port" && break; sleep 0.1; done
port_open "$app_port" || { cat "$work/server.err"; die "server did not start"; }

threads=$(nproc)
rps() { wrk -t"$threads" -c"$2" -d"${secs}s" --latency "$1" | awk '/Requests\/sec/ {print $2}'; }
echo "$(nproc) cores; load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %14s %14s %8s %8s\n' connections "server req/s" "nginx req/s" ratio load
for c in 16 128 1000; do
  load=$(cut -d' ' -f1 /proc/loadavg)
  s=$(rps "http://127.0.0.1:$app_port/health" "$c")
  n=$(rps "http://127.0.0.1:$ngx_port/health" "$c")
  printf '%-12s %14s %14s %8.2f %8s\n' "$c" "$s" "$n" "$(awk -v a="$s" -v b="$n" 'BEGIN{print a/b}')" "$load"
done

# A fresh request while 500 idle keep-alive connections are held open.
python3 - "$app_port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
held = []
for _ in range(500):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
    s.recv(4096)
    held.append(s)
worst = 0.0
for _ in range(20):
    t = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    s.close()
    worst = max(worst, time.perf_counter() - t)
    assert data.startswith(b"HTTP/1.1 200"), data[:40]
print(f"fresh request with 500 idle keep-alive connections open: worst of 20 = {worst*1000:.2f} ms")
for s in held:
    s.close()
PY
