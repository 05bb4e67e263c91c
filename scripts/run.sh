#!/usr/bin/env bash
# Builds and runs the console against the local stand-in service with its simulation: starts
# ulmora-devservice on loopback (or reuses the one this script started before), points the
# console at it with its CA and prints the demo sign-in. Without a display the console runs
# under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null

devservice=$build/devservice/ulmora-devservice
console=$build/src/app/ulmora
for program in "$devservice" "$console"; do
    if [[ ! -x "$program" ]]; then
        echo "$program is not built: nothing to run." >&2
        exit 1
    fi
done

state=${XDG_RUNTIME_DIR:-/tmp}/ulmora-run-$(id -u)
mkdir -p "$state"
chmod 700 "$state"
out=$state/devservice.out

if [[ -f $state/devservice.pid ]] && kill -0 "$(cat "$state/devservice.pid")" 2>/dev/null &&
    [[ $(wc -l <"$out") -ge 3 ]]; then
    echo "Reusing the stand-in service already running (pid $(cat "$state/devservice.pid"))."
else
    : >"$out"
    simulate=()
    if "$devservice" --help 2>/dev/null | grep -q -- '--simulate'; then
        simulate=(--simulate)
    else
        echo "This build of the stand-in service has no simulation: visitors will not arrive by themselves."
    fi
    setsid "$devservice" "${simulate[@]}" >"$out" 2>"$state/devservice.err" &
    echo $! >"$state/devservice.pid"
    for _ in $(seq 1 100); do
        [[ $(wc -l <"$out") -ge 3 ]] && break
        if ! kill -0 "$(cat "$state/devservice.pid")" 2>/dev/null; then
            echo "The stand-in service did not start:" >&2
            cat "$state/devservice.err" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "Started the stand-in service (pid $(cat "$state/devservice.pid")); stop it with: kill $(cat "$state/devservice.pid")"
fi

# The first line names the service base address and its CA in the form the console reads.
export $(head -n 1 "$out")
demo=$(sed -n 3p "$out")
login=${demo#*ULMORA_DEMO_LOGIN=}
login=${login%% *}
echo "Service: $ULMORA_SERVICE_BASE"
echo "Demo sign-in: e-mail $login, password ${demo#*ULMORA_DEMO_PASSWORD=}"

# The browser engine's sandbox refuses to start as root.
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display here: running the console under Xvfb, a virtual display nobody sees."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$console"
fi
exec "$console"
