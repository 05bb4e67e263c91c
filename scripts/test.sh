#!/usr/bin/env bash
# The test command: installs what is missing, builds, checks formatting and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/scripts/check-format.sh"
export QT_QPA_PLATFORM=offscreen
# Chromium's sandbox refuses to run as root (CI runs as root).
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "${ULMORA_BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)" "$@"
