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
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
visitors=${VISITORS:-2000}
warmup=${WARMUP:-60}
sample=${SAMPLE:-30}

cmake --build "$build" --target ulmora ulmora-devservice bare_webview remember_signin >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" &
until [[ -s $work/display ]]; do sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
export QT_QPA_PLATFORM=xcb
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
# A home of its own, without a session bus: the stored cookie's key is in the key file.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

# Every process of the tree under a process id.
tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

pss_kib() {
    local total=0 pid value
    for pid in $(tree "$1"); do
        value=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
        total=$((total + ${value:-0}))
    done
    echo "$total"
}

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

"$build/devservice/ulmora-devservice" --port 0 --data-dir "$work/service" --simulate \
    --visitors "$visitors" >"$work/service.out" &
until [[ $(wc -l <"$work/service.out") -ge 3 ]]; do sleep 0.1; done
export $(head -n 1 "$work/service.out")
demo=$(sed -n 3p "$work/service.out")
login=${demo#*ULMORA_DEMO_LOGIN=}
login=${login%% *}
"$build/bench/remember_signin" "$login" "${demo#*ULMORA_DEMO_PASSWORD=}"

"$build/src/app/ulmora" 2>/dev/null &
console=$!
read -r console_pss console_cpu < <(measure "$console")

echo "bare browser view: PSS $bare_pss MiB, CPU $bare_cpu % of one core"
echo "console ($visitors visitors): PSS $console_pss MiB, CPU $console_cpu % of one core"
awk -v c="$console_pss" -v b="$bare_pss" 'BEGIN {printf "console above the bare view: %.1f MiB\n", c - b}'
