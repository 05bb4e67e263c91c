#!/usr/bin/env bash
# Memory and processor use of the signed-in console on a virtual display against the stand-in
# service with simulated visitors, beside a bare browser view showing a small page measured the
# same way.
#
# Memory: the proportional set size (PSS) of the program and all its processes (the browser
# engine's included) after WARMUP seconds. Processor: the share of one core the same processes
# used over the SAMPLE seconds after that.
#
#   scripts/measure-footprint.sh            # 2000 visitors, a minute, then 30 s sampled
#   VISITORS=200 WARMUP=20 SAMPLE=10 scripts/measure-footprint.sh
#   CHAT_REQUESTS=30 scripts/measure-footprint.sh   # chat requests an hour, as one operator serves
#
# Without CHAT_REQUESTS the simulation asks at its own rate (three in ten visitors), which leaves
# hundreds of dialogs open within minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
visitors=${VISITORS:-2000}
warmup=${WARMUP:-60}
sample=${SAMPLE:-30}
rate=()
[[ -z ${CHAT_REQUESTS:-} ]] || rate=(--chat-requests "$CHAT_REQUESTS")

cmake --build "$build" --target ulmora ulmora-devservice bare_webview remember_signin >/dev/null

# shellcheck source=lib/console-session.sh
source "$root/scripts/lib/console-session.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
session_display

tree() { session_tree "$@"; }
pss_kib() { session_memory_kib Pss "$1"; }

cpu_ticks() {
    local total=0 pid
    for pid in $(tree "$1"); do
        # utime and stime, the 14th and 15th fields after the command in parentheses.
        total=$((total + $(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null | awk '{print $12 + $13}' || echo 0)))
    done
    echo "$total"
}

# Each process of the tree: its name, PSS in KiB and processor ticks so far.
breakdown() {
    local pid
    for pid in $(tree "$1"); do
        printf '  %-24s %8s KiB %6s ticks\n' "$(cat /proc/"$pid"/comm 2>/dev/null)" \
            "$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)" \
            "$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null | awk '{print $12 + $13}')"
    done
}

# Waits, then prints "PSS_MIB CPU_PERCENT" for the process tree, and with DETAIL=1 each process
# on standard error.
measure() {
    local pid=$1 before after hz
    sleep "$warmup"
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid")
    [[ -z ${DETAIL:-} ]] || breakdown "$pid" >&2
    sleep "$sample"
    after=$(cpu_ticks "$pid")
    [[ -z ${DETAIL:-} ]] || breakdown "$pid" >&2
    awk -v pss="$(pss_kib "$pid")" -v used=$((after - before)) -v hz="$hz" -v s="$sample" \
        'BEGIN {printf "%.1f %.1f\n", pss / 1024, 100 * used / hz / s}'
}

"$build/bench/bare_webview" 2>/dev/null &
bare=$!
read -r bare_pss bare_cpu < <(measure "$bare")
kill "$bare"

session_service --simulate --visitors "$visitors" "${rate[@]}"
session_remember_signin

"$build/src/app/ulmora" 2>/dev/null &
console=$!
read -r console_pss console_cpu < <(measure "$console")

echo "bare browser view: PSS $bare_pss MiB, CPU $bare_cpu % of one core"
echo "console ($visitors visitors, chat requests an hour: ${CHAT_REQUESTS:-as simulated}): PSS $console_pss MiB, CPU $console_cpu % of one core"
awk -v c="$console_pss" -v b="$bare_pss" 'BEGIN {printf "console above the bare view: %.1f MiB\n", c - b}'
