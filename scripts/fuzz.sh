#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each one for a bounded time.
#   scripts/fuzz.sh          about 20 seconds per target (CI)
#   scripts/fuzz.sh --hour   an hour in all, shared by the targets
# The corpus found grows in build-fuzz/fuzz-corpus/ from run to run; an input that fails a
# target is kept in build-fuzz/fuzz-artifacts/, the output of each run in build-fuzz/fuzz-logs/.
# Exits with 1 when a target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(readers local_time form_round_trip form_decoder message_round_trip page_reports
    reply_charsets stored_cookie)

case "${1:-}" in
"") seconds=20 ;;
--hour) seconds=$((3600 / ${#targets[@]})) ;;
*)
    echo "usage: $0 [--hour]" >&2
    exit 2
    ;;
esac

"$root/scripts/install-deps.sh"
# Only what the fuzz targets need is built: no console, no browser engine, no tests.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DULMORA_BUILD_FUZZ=ON -DULMORA_BUILD_TESTS=OFF -DULMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz

seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$root/tests/fixtures" "$seeds"
mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"

failed=0
for target in "${targets[@]}"; do
    corpus=$build/fuzz-corpus/$target
    log=$build/fuzz-logs/$target.log
    mkdir -p "$corpus"
    dictionary=()
    case $target in
    readers) dictionary=(-dict="$root/fuzz/readers.dict") ;;
    form_*) dictionary=(-dict="$root/fuzz/form.dict") ;;
    esac
    status=ok
    "$build/fuzz/fuzz_$target" "$corpus" "$seeds/$target" "${dictionary[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$target-" >"$log" 2>&1 || status=FAILED
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    units=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1 | cut -d' ' -f2)
    saved=$(find "$corpus" -type f | wc -l)
    failures=$(grep -c '^artifact_prefix=.*Test unit written to' "$log" || true)
    printf '%-18s %-6s %ss  runs %s  corpus %s units (%s saved)  failing inputs %s\n' \
        "$target" "$status" "$seconds" "${runs:-?}" "${units:-?}" "$saved" "$failures"
    if [[ $status != ok ]]; then
        failed=1
        grep -m 5 -E 'ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/    /' || true
        echo "    full output: $log"
    fi
done
exit "$failed"
