#!/usr/bin/env bash
# The signed-in console on a virtual display against the stand-in service with simulated
# visitors, behind a proxy that makes the loopback a slow home link (scripts/shaping-proxy.py):
# the bytes on the wire per update request and the update requests per 10 s, once with the
# service's replies uncompressed and once compressed. The console asks for compression either way.
#
#   scripts/measure-link.sh                              # 2000 visitors, 2 Mbit/s, 40 ms round trip
#   RATE_KBIT=0 RTT_MS=0 scripts/measure-link.sh         # loopback as it is
#   VISITORS=200 WARMUP=20 WINDOWS=3 scripts/measure-link.sh
#   STALL_PICTURES=1 scripts/measure-link.sh             # every picture stalls for ten minutes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
visitors=${VISITORS:-2000}
rate_kbit=${RATE_KBIT:-2000}
rtt_ms=${RTT_MS:-40}
warmup=${WARMUP:-30}
windows=${WINDOWS:-3}

cmake --build "$build" --target ulmora ulmora-devservice remember_signin >/dev/null
# shellcheck source=lib/console-session.sh
source "$root/scripts/lib/console-session.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
session_display

down_bytes() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["down"])' "$work/link.json"; }
up_bytes() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["up"])' "$work/link.json"; }
update_requests() {
    session_control GET /control/requests |
        python3 -c 'import json,sys; print(sum(r["path"] == "/sitesusers/updateop.php" for r in json.load(sys.stdin)["requests"]))'
}

echo "link: $rate_kbit kbit/s each way (0: no cap), $rtt_ms ms round trip; $visitors visitors" \
    "${STALL_PICTURES:+; every picture stalls}"
for mode in uncompressed compressed; do
    options=(--simulate --visitors "$visitors")
    [[ $mode == compressed ]] || options+=(--no-compression)
    session_service "${options[@]}"
    session_remember_signin
    service_port=${service_base##*:}
    if [[ -n ${STALL_PICTURES:-} ]]; then
        for picture in "$root"/devservice/data/img/*.jpg; do
            session_control POST /control/faults \
                "{\"path\":\"/img/${picture##*/}\",\"kind\":\"stall\",\"seconds\":600,\"count\":1000}" >/dev/null
        done
    fi
    rm -f "$work/link.json"
    python3 "$root/scripts/shaping-proxy.py" --target "$service_port" --delay-ms "$(awk -v r="$rtt_ms" 'BEGIN {print r / 2}')" \
        --rate-kbit "$rate_kbit" --stats "$work/link.json" >"$work/proxy.port" &
    proxy=$!
    until [[ -s $work/proxy.port && -s $work/link.json ]]; do sleep 0.1; done
    ULMORA_SERVICE_BASE=https://127.0.0.1:$(cat "$work/proxy.port") "$build/src/app/ulmora" 2>"$work/console.err" &
    console=$!
    sleep "$warmup"
    total_ticks=0 total_down=0 total_up=0
    for ((window = 1; window <= windows; window++)); do
        session_control POST /control/requests/clear >/dev/null
        down=$(down_bytes) up=$(up_bytes)
        sleep 10
        ticks=$(update_requests)
        down=$(($(down_bytes) - down)) up=$(($(up_bytes) - up))
        printf '  %-12s 10 s window %d: %2d update requests, %8d bytes down, %6d up\n' "$mode" "$window" "$ticks" "$down" "$up"
        total_ticks=$((total_ticks + ticks)) total_down=$((total_down + down)) total_up=$((total_up + up))
    done
    awk -v m="$mode" -v t="$total_ticks" -v d="$total_down" -v u="$total_up" -v w="$windows" 'BEGIN {
        printf "%s: %.1f update requests per 10 s, %.0f bytes down and %.0f up per update request\n",
            m, t / w, t ? d / t : 0, t ? u / t : 0 }' | tee -a "$work/summary"
    kill "$console" "$proxy" "$service_pid"
    wait "$console" "$proxy" "$service_pid" 2>/dev/null || true
done
awk '/^uncompressed/ {u = $8} /^compressed/ {c = $8} END {
    if (u && c) printf "compressed per update request: 1/%.1f of uncompressed\n", u / c }' "$work/summary"
