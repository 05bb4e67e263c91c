#!/usr/bin/env bash
# A long run of the signed-in console on a virtual display against the stand-in service with
# simulated visitors, as an operator who leaves it running all day would have it: every few
# minutes a random fault (error status, stall, dropped connection, unreadable reply) on a random
# endpoint, now and then a reply sent, dialogs closed once they are a few minutes old, message
# boxes put away. Each minute it prints the memory (PSS, RSS, USS and held, KiB; see
# process_memory_kib) of all the console's processes, the RSS and the held memory of each kind of
# them (the console itself, the chat page's renderer, its GPU process, the engine's others), the
# dialogs the console holds and the update requests of that minute; at the end the growth per
# hour, in all and by kind, any crash and the warnings the console printed.
#
#   scripts/soak.sh --minutes 60                           # 2000 visitors, 30 chat requests an hour
#   scripts/soak.sh --minutes 10 --unattended --chat-requests default
#
# --unattended: nobody at the console (no faults, sends or closing), to see what dialogs left
# open cost. --chat-requests default: the simulation's own rate (three in ten visitors ask).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
minutes=60
visitors=2000
chat_requests=30
unattended=0
seed=$RANDOM
while (($#)); do
    case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --visitors) visitors=$2; shift 2 ;;
    --chat-requests) chat_requests=$2; shift 2 ;;
    --unattended) unattended=1; shift ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--visitors N] [--chat-requests N|default] [--unattended] [--seed N]" >&2; exit 2 ;;
    esac
done
close_after=${CLOSE_AFTER:-240} # seconds a dialog stays before the operator closes it
send_every=${SEND_EVERY:-90}
fault_every=${FAULT_EVERY:-180} # on average; each gap is half to one and a half of it

cmake --build "$build" --target ulmora ulmora-devservice remember_signin >/dev/null
# shellcheck source=lib/console-session.sh
source "$root/scripts/lib/console-session.sh"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
session_display

rate=()
[[ $chat_requests == default ]] || rate=(--chat-requests "$chat_requests")
session_service --simulate --visitors "$visitors" --seed "$seed" "${rate[@]}"
session_remember_signin
"$build/src/app/ulmora" >"$work/console.out" 2>"$work/console.err" &
console=$!
RANDOM=$seed
echo "soak: $minutes min, $visitors visitors, chat requests an hour: $chat_requests," \
    "$([[ $unattended == 1 ]] && echo unattended || echo "faults about every $fault_every s")," \
    "seed $seed"

# The request log since the last call, as "TICKS DIALOG_ID..." : how many update requests came
# and the dialogs the console named in the last one (its dialog list, oldest first).
read_log() {
    session_control GET /control/requests >"$work/requests.json" || { echo "0"; return; }
    session_control POST /control/requests/clear >/dev/null || true
    python3 - "$work/requests.json" <<'PY'
import json, sys
requests = json.load(open(sys.argv[1]))["requests"]
ticks = [r for r in requests if r["path"] == "/sitesusers/updateop.php"]
ids = []
for r in reversed(ticks):
    field = next((f for f in r["fields"] if f["name"] == "usersmsgtime"), None)
    if field is not None:
        ids = [entry["userid"] for entry in json.loads(field["value"] or "[]")]
        break
print(len(ticks), *ids)
PY
}

# Put away message boxes (dialog windows; the corner notice is a tool window) with their OK.
dismiss_boxes() {
    local box
    for box in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        xprop -id "$box" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG || continue
        echo "  message box: $(xdotool getwindowname "$box" 2>/dev/null)"
        xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
        boxes=$((boxes + 1))
    done
}

paths=(updateop statusoperator setstatusoptying getstatususrtying optousermsg closedialog
    startoptouserdialog)
mapfile -t pictures < <(cd "$root/devservice/data/img" && ls -- *.jpg)
# One in five faults is on a picture, the others on an endpoint.
inject_fault() {
    local path=/sitesusers/${paths[RANDOM % ${#paths[@]}]}.php body
    ((RANDOM % 5)) || path=/img/${pictures[RANDOM % ${#pictures[@]}]}
    case $((RANDOM % 4)) in
    0) body="{\"path\":\"$path\",\"kind\":\"status\",\"status\":$((500 + RANDOM % 4)),\"count\":$((1 + RANDOM % 3))}" ;;
    1) body="{\"path\":\"$path\",\"kind\":\"stall\",\"seconds\":$((2 + RANDOM % 14)),\"count\":1}" ;;
    2) body="{\"path\":\"$path\",\"kind\":\"drop\",\"count\":2}" ;;
    3) body="{\"path\":\"$path\",\"kind\":\"garbage\",\"count\":$((1 + RANDOM % 2))}" ;;
    esac
    session_control POST /control/faults "$body" >/dev/null && echo "  fault: $body"
}

sum() {
    local total=0 value
    for value; do total=$((total + value)); done
    echo "$total"
}

declare -A first_seen=()
dialogs=()
: >"$work/warnings.seen"
sends=0 closes=0 boxes=0 faults=0
row_top=358 row_height=41 rows_shown=7 # the dialog list's rows in the main window
start=$(date +%s)
next_fault=$((start + fault_every / 2 + RANDOM % fault_every))
next_send=$((start + send_every))
next_minute=$((start + 60))
main=""
samples=()
printf '%6s %9s %9s %9s %9s  %9s %9s %7s %9s  %9s %9s %8s %10s %7s %5s\n' minute pss_kib \
    rss_kib uss_kib held_kib main_rss rend_rss gpu_rss other_rss main_held rend_held gpu_held \
    other_held dialogs ticks
while (($(date +%s) < start + minutes * 60)); do
    sleep 5
    now=$(date +%s)
    if ! kill -0 "$console" 2>/dev/null; then
        wait "$console" && code=0 || code=$?
        echo "CRASH: the console ended with status $code after $(((now - start) / 60)) min"
        break
    fi
    if [[ -z $main ]]; then
        main=$(session_main_window)
        # Top left, clear of the notice in the bottom-right corner.
        [[ -z $main ]] || xdotool windowmove "$main" 0 0
    fi
    if ((now >= next_minute)); then
        next_minute=$((next_minute + 60))
        read -r ticks ids < <(read_log) || true
        read -r -a dialogs <<<"$ids"
        for id in "${dialogs[@]}"; do [[ -n ${first_seen[$id]:-} ]] || first_seen[$id]=$now; done
        pss=$(session_memory_kib Pss "$console")
        uss=$(session_memory_kib Uss "$console")
        rss_kinds=$(session_memory_by_kind_kib Rss "$console")
        held_kinds=$(session_memory_by_kind_kib Held "$console")
        rss=$(sum $rss_kinds)
        held=$(sum $held_kinds)
        samples+=("$((now - start)) $pss $rss $uss $held ${#dialogs[@]} $rss_kinds $held_kinds")
        printf '%6d %9d %9d %9d %9d  %9d %9d %7d %9d  %9d %9d %8d %10d %7d %5d\n' \
            $(((now - start) / 60)) "$pss" "$rss" "$uss" "$held" $rss_kinds $held_kinds \
            "${#dialogs[@]}" "${ticks:-0}"
        grep -v -x -F -f "$work/warnings.seen" "$work/console.err" | head -n 5 |
            sed 's/^/  console: /' || true
        cp "$work/console.err" "$work/warnings.seen"
        [[ $unattended == 1 || -z $main ]] && continue
        # The operator closes the dialogs that have been there a while, the lowest rows first
        # so the rows above keep their places; rows beyond the visible ones wait.
        for ((i = 0; i < ${#dialogs[@]}; i++)); do
            row=$((${#dialogs[@]} - 1 - i))
            ((now - first_seen[${dialogs[$i]}] >= close_after && row < rows_shown)) || continue
            xdotool mousemove --window "$main" 192 $((row_top + row * row_height)) click 1
            closes=$((closes + 1))
            sleep 1.5
        done
    fi
    [[ $unattended == 1 ]] && continue
    dismiss_boxes
    if ((now >= next_fault)); then
        inject_fault && faults=$((faults + 1))
        next_fault=$((now + fault_every / 2 + RANDOM % fault_every))
    fi
    if ((now >= next_send)) && [[ -n $main && ${#dialogs[@]} -gt 0 ]]; then
        # The newest dialog, answered with the greeting its input holds.
        xdotool mousemove --window "$main" 100 355 click 1 sleep 1 mousemove --window "$main" 852 524 click 1
        sends=$((sends + 1))
        next_send=$((now + send_every))
    fi
done

echo "operator: $sends sends, $closes dialogs closed, $boxes message boxes put away, $faults faults"
echo "console warnings (distinct lines): $(sort -u "$work/console.err" | grep -c . || true)"
sort "$work/console.err" | uniq -c | sort -rn | head -n 10 | sed 's/^/  /'
# Growth per hour: the least-squares slope over the samples after the first quarter of the run,
# once the visitors have all come and the caches are warm. PSS and USS move with every other
# process that maps the same libraries (other consoles, builds and tests on the machine), RSS with
# the library code paged in; held memory moves with nothing but what the console keeps.
printf '%s\n' "${samples[@]}" | awk '
    function slope(k,    i, n, st, sv, stt, stv, den) {
        for (i = from; i <= NR; i++) {
            n++; st += t[i]; sv += v[k, i]; stt += t[i] * t[i]; stv += t[i] * v[k, i]
        }
        den = n * stt - st * st
        return den ? (n * stv - st * sv) / den : 0
    }
    {
        t[NR] = $1; v[1, NR] = $2; v[2, NR] = $3; v[3, NR] = $4; v[4, NR] = $5; d[NR] = $6
        for (k = 5; k <= 12; k++) v[k, NR] = $(k + 2)
    }
    END {
        if (NR < 3) { print "too few samples for a growth figure"; exit }
        from = int(NR / 4) + 1
        split("PSS RSS USS held", name)
        printf "growth per hour (minutes %d to %d):", t[from] / 60, t[NR] / 60
        for (k = 1; k <= 4; k++) printf " %s %.2f MiB", name[k], slope(k) * 3600 / 1024
        split("main renderer gpu other", kind)
        for (f = 0; f <= 1; f++) {
            printf "\n  %s by process (MiB/h):", f ? "held" : "RSS"
            for (k = 1; k <= 4; k++) printf " %s %.2f", kind[k], slope(4 + 4 * f + k) * 3600 / 1024
        }
        printf "\nmemory (MiB) from minute %d to %d:", t[from] / 60, t[NR] / 60
        for (k = 1; k <= 4; k++) printf " %s %.1f -> %.1f", name[k], v[k, from] / 1024, v[k, NR] / 1024
        printf "; dialogs %d -> %d\n", d[from], d[NR]
        if (d[NR] > d[from]) {
            printf "per dialog held (growth over dialogs added):"
            for (k = 1; k <= 4; k++) printf " %s %.1f KiB", name[k], (v[k, NR] - v[k, from]) / (d[NR] - d[from])
            printf "\n"
        }
    }'
