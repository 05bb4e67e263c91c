# Shared by the scripts that run the signed-in console on a virtual display against the stand-in
# service: sourced, never run. The caller sets `build` (the build folder) and `work` (a scratch
# folder it removes at the end) before calling these.

# A virtual display of its own, and a home of its own without a session bus, so the stored
# cookie's key is in the key file. Exports DISPLAY and the XDG folders.
session_display() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" &
    until [[ -s $work/display ]]; do sleep 0.1; done
    export DISPLAY=:$(cat "$work/display")
    export QT_QPA_PLATFORM=xcb
    [[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
    export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset DBUS_SESSION_BUS_ADDRESS
}

# Starts the stand-in service on a free port with the options given. Sets service_pid,
# service_base, control_token, demo_login and demo_password, and exports the service's address
# and CA for the console.
session_service() {
    "$build/devservice/ulmora-devservice" --port 0 --data-dir "$work/service" "$@" \
        >"$work/service.out" 2>"$work/service.err" &
    service_pid=$!
    # The file is made by the started job, which may not have run yet.
    until [[ -f $work/service.out && $(wc -l <"$work/service.out") -ge 3 ]]; do
        kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.err" >&2; return 1; }
        sleep 0.1
    done
    export $(head -n 1 "$work/service.out")
    service_base=$ULMORA_SERVICE_BASE
    control_token=$(sed -n 's/^ULMORA_CONTROL_TOKEN=//p' "$work/service.out")
    local demo
    demo=$(sed -n 3p "$work/service.out")
    demo_login=${demo#*ULMORA_DEMO_LOGIN=}
    demo_login=${demo_login%% *}
    demo_password=${demo#*ULMORA_DEMO_PASSWORD=}
}

# Signs the demo operator in and stores the cookie, so the console starts signed in.
session_remember_signin() {
    "$build/bench/remember_signin" "$demo_login" "$demo_password"
}

# A request to the service's control API: METHOD PATH [JSON BODY]. Always against the service
# itself, never through a proxy in front of it.
session_control() {
    local method=$1 path=$2 body=${3:-}
    local args=(-s --fail --cacert "$ULMORA_CA_FILE" -H "X-Control-Token: $control_token" -X "$method")
    [[ -z $body ]] || args+=(-H 'Content-Type: application/json' --data "$body")
    curl "${args[@]}" "$service_base$path"
}

# Every process of the tree under a process id.
session_tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do session_tree "$child"; done
}

# One process's memory in KiB. Pss or Rss, or Uss: the pages that no other process maps at the
# moment (so it still grows when other programs that map the same libraries end). Held: the
# process's anonymous and shared-memory pages (RssAnon and RssShmem), what it holds itself, which
# neither the library code it pages in as it runs new paths nor other programs move.
process_memory_kib() {
    local field=$1 pid=$2
    case $field in
    Held)
        awk '$1 == "RssAnon:" || $1 == "RssShmem:" {sum += $2} END {print sum + 0}' \
            /proc/"$pid"/status 2>/dev/null || true
        return
        ;;
    Uss) field='Private_Clean|Private_Dirty' ;;
    esac
    awk -v f="^($field):\$" '$1 ~ f {sum += $2} END {print sum + 0}' \
        /proc/"$pid"/smaps_rollup 2>/dev/null || true
}

# process_memory_kib summed over the tree.
session_memory_kib() {
    local field=$1 pid=$2 total=0 one value
    for one in $(session_tree "$pid"); do
        value=$(process_memory_kib "$field" "$one")
        total=$((total + ${value:-0}))
    done
    echo "$total"
}

# The kind of one of the console's processes: main (the console itself), renderer (the chat
# page's), gpu, or other (the engine's zygotes and utility processes). The engine forks renderers
# from a zygote, whose command line they keep: a renderer is told by its compositor thread.
session_process_kind() {
    local pid=$1 console=$2 type
    if [[ $pid == "$console" ]]; then echo main; return; fi
    type=$(tr '\0' '\n' </proc/"$pid"/cmdline 2>/dev/null | sed -n 's/^--type=//p' | head -n 1)
    if [[ $type == zygote ]] && grep -qx Compositor /proc/"$pid"/task/*/comm 2>/dev/null; then
        type=renderer
    fi
    case $type in
    renderer) echo renderer ;;
    gpu-process) echo gpu ;;
    *) echo other ;;
    esac
}

# session_memory_kib's sum split by process kind: "MAIN RENDERER GPU OTHER", in KiB.
session_memory_by_kind_kib() {
    local field=$1 pid=$2 one value main=0 renderer=0 gpu=0 other=0
    for one in $(session_tree "$pid"); do
        value=$(process_memory_kib "$field" "$one")
        case $(session_process_kind "$one" "$pid") in
        main) main=$((main + ${value:-0})) ;;
        renderer) renderer=$((renderer + ${value:-0})) ;;
        gpu) gpu=$((gpu + ${value:-0})) ;;
        *) other=$((other + ${value:-0})) ;;
        esac
    done
    echo "$main $renderer $gpu $other"
}

# The console's main window: the visible window wider than the sign-in window and narrower than
# the screen (its title counts unread dialogs, so it is told by its width).
session_main_window() {
    local candidate width main=""
    for candidate in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        width=$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null | sed -n 's/^WIDTH=//p')
        ((${width:-0} > 1000 && ${width:-0} < 1280)) && main=$candidate
    done
    echo "$main"
}
