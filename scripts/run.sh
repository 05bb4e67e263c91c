#!/usr/bin/env bash
# Builds and runs the console against the local stand-in service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [[ ! -x "$build/src/app/ulmora" ]]; then
    echo "The console (ulmora) is not built yet: nothing to run." >&2
    exit 1
fi
