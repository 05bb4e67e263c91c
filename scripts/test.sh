#!/usr/bin/env bash
# The test command: installs what is missing, checks formatting, builds with warnings as errors,
# runs every test, then runs the tests that do not start the browser engine again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Extra arguments go to the first ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
ULMORA_CMAKE_ARGS="-DULMORA_WARNINGS_AS_ERRORS=ON" "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# Chromium's sandbox refuses to run as root (CI runs as root).
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "${ULMORA_BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)" \
    --timeout 600 "$@"
"$root/scripts/sanitized-tests.sh"
"$root/scripts/fuzz.sh"
