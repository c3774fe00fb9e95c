#!/usr/bin/env bash
# Installs what is missing, then, with warnings as errors throughout:
#   plain     - the default build, every test, then the peer benchmark's short run;
#   sanitize  - a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer, every test;
#   release   - the Release build users make (GCC), every test;
#   clang     - a clang build, the unit tests;
#   fuzz      - the libFuzzer targets (clang), about twelve seconds each from their kept corpus.
# The build directories sit at the top of the checkout, or under QCF_BUILD_ROOT when it is set.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
root=${QCF_BUILD_ROOT:-$top}

# leg <name> <build dir> <ctest arguments...> -- <cmake arguments...>
leg() {
  local name=$1 dir=$2
  shift 2
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name"
  cmake -S "$top" -B "$dir" -G Ninja -DQCF_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

leg plain "$root/build" --

# The benchmark beside abook, short: it only checks that every step runs (abook skipped, and
# said so, where it cannot run).
echo "=== peer bench (short)"
"$root/build/bench/bench_peer_bench" --quick
# qcf-cards on hostile files (2 MiB each) and beside python3-vobject, short.
echo "=== exchange bench (short)"
"$root/build/bench/bench_exchange_bench" --quick

ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  leg sanitize "$root/build-sanitize" -- -DQCF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

leg release "$root/build-release" -- -DCMAKE_BUILD_TYPE=Release

leg clang "$root/build-clang" -L unit -- -DCMAKE_CXX_COMPILER=clang++

echo "=== fuzz"
cmake -S "$top" -B "$root/build-fuzz" -G Ninja -DQCF_WERROR=ON -DQCF_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build "$root/build-fuzz" -j "$jobs" --target qcf_fuzz_targets
"$top/tools/fuzz.sh" "$root/build-fuzz" 12
