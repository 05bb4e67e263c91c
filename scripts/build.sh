#!/usr/bin/env bash
# Configures and builds the project into build/. ULMORA_CMAKE_ARGS adds configuration options
# (the test command makes warnings errors with it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
read -r -a extra <<<"${ULMORA_CMAKE_ARGS:-}"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
elif ((${#extra[@]})); then
    cmake -S "$root" -B "$build" "${extra[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
