#!/usr/bin/env bash
# The accessibility walk: the stand-in service and the real console on a virtual display with a
# session bus and the accessibility bus; walk.py reads the console through AT-SPI.
# Usage: walk.sh CONSOLE_PROGRAM DEVSERVICE_PROGRAM
set -euo pipefail
console_program=$1
service_program=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" || -z "${ULMORA_WALK_IN_SESSION:-}" ]]; then
    export ULMORA_WALK_IN_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
cleanup() {
    for pid in ${console_pid:-} ${service_pid:-} ${bus_pid:-} ${display_pid:-}; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Folders of its own: the settings, the keys and the one-console-per-user socket of another
# console running beside this test (or of the user) are never touched or met.
for folder in runtime config data cache; do
    mkdir -m 700 "$work/$folder"
done
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_CACHE_HOME=$work/cache

# A display of its own, named by Xvfb itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
display_pid=$!
for _ in $(seq 200); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
number=$(head -n 1 "$work/display")
[[ -n "$number" ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$number

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
bus_pid=$!

"$service_program" --port 0 --data-dir "$work/service" --simulate --seed 7 --visitors 30 >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
until [[ $(wc -l <"$work/service.out") -ge 3 ]]; do
    kill -0 "$service_pid" || { cat "$work/service.err"; exit 1; }
    sleep 0.1
done
export $(head -n 1 "$work/service.out")
demo=$(sed -n 3p "$work/service.out")
login=${demo#*ULMORA_DEMO_LOGIN=}
export DEMO_LOGIN=${login%% *}
export DEMO_PASSWORD=${demo#*ULMORA_DEMO_PASSWORD=}
sed -n 2p "$work/service.out" >"$work/control"

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
"$console_program" >"$work/console.out" 2>&1 &
console_pid=$!
export CONSOLE_PID=$console_pid

# Debian's own interpreter: the AT-SPI bindings are its packages.
if ! /usr/bin/python3 "$here/walk.py"; then
    echo "--- console"; tail -n 30 "$work/console.out"
    exit 1
fi
