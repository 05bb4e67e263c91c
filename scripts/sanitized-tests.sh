#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs every test that does not start the browser engine (the engine is not built for it).
# Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_ASAN_BUILD_DIR:-$root/build-asan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DULMORA_SANITIZE=ON -DULMORA_BUILD_BENCH=OFF -DULMORA_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target sanitized_tests
export QT_QPA_PLATFORM=offscreen
# The leak check does not follow the thread-local storage of libraries loaded at run time: with the
# C library's newer handling of that storage (Debian 12's later updates), a library loaded and
# unloaded again (libproxy unloads its PAC and desktop modules with their script engine) leaves
# a record that the checker's own scan crashes on at the end of the program. A pointer kept only
# there would show as a leak, never hide one.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
