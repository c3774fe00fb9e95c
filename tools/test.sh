#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then runs them all again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$top" -B "$top/build" -G Ninja
cmake --build "$top/build" -j "$jobs"
(cd "$top/build" && ctest --output-on-failure -j "$jobs")

cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DQCF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$top/build-sanitize" -j "$jobs"
(cd "$top/build-sanitize" && \
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")
