#!/usr/bin/env bash
# Runs every fuzz target of a QCF_FUZZ build for a bounded time each, from its kept corpus.
#   tools/fuzz.sh <build dir> [seconds per target, 12 by default]
# New finds go to a scratch directory, never into the kept corpus; to keep the ones that add
# coverage: <build>/fuzz/<target> -merge=1 tests/fuzz/corpus/<target> <scratch dir>.
# A crash, a hang (an input taking over 10 s), a sanitizer report or memory past 2 GiB fails the
# run, and the input that did it is left in the current directory as crash-*, timeout-* or oom-*.
set -euo pipefail
build=${1:?usage: tools/fuzz.sh <build dir> [seconds per target]}
seconds=${2:-12}
fuzz_dir="$build/fuzz"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

shopt -s nullglob
listed=("$fuzz_dir"/*.corpus)
((${#listed[@]})) || { echo "no fuzz targets in $fuzz_dir (configure with -DQCF_FUZZ=ON)" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for list in "${listed[@]}"; do
    name=$(basename "$list" .corpus)
    corpora=()
    while IFS= read -r dir; do
        [[ -n $dir ]] && corpora+=("$dir")
    done <"$list"
    mkdir -p "$scratch/$name"
    echo "--- $name: ${seconds} s from ${corpora[*]}"
    "$fuzz_dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$scratch/$name" "${corpora[@]}" 2>&1 | grep -E '^(#[0-9]+ +DONE|INFO: seed|stat::|==|SUMMARY|broken promise|Done)' || true
    # The pipe hides the fuzzer's status; its verdict is the exit status it left.
    status=${PIPESTATUS[0]}
    ((status == 0)) || { echo "FAIL: $name ended with status $status" >&2; exit 1; }
done
