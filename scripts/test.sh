#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal build,
# once more with AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer;
# then runs each fuzz target for a bounded time (scripts/fuzz.sh).
# Arguments go to CMake for the builds (CI gives -DK7_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
bash scripts/build.sh build "$@"
ctest --test-dir build --output-on-failure --parallel 2
bash scripts/build.sh build-asan -DK7_SANITIZE=ON -DK7_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug "$@"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel 2
bash scripts/fuzz.sh "$@"
