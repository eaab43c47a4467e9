#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz, then runs each for a bounded time
# (FUZZ_SECONDS, default 20) from its seeds in fuzz/corpus/<target>/. New inputs
# gather in build-fuzz/corpus/<target>/, outside the repository. A crash, a
# sanitizer report or a failed check fails the run; the input that caused it is
# kept in build-fuzz/crashes/<target>/. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
dir=build-fuzz
cxx="$(command -v clang++-14 || command -v clang++)"
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
     -DK7_FUZZ=ON -DK7_BENCHMARKS=OFF "$@" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  exit 1
fi
cmake --build "$dir" --target fuzz_targets --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$PWD/$dir/settings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
printf '%-22s %12s %9s %7s %7s\n' target executions "exec/s" cov ft
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  work="$dir/corpus/$target"
  crashes="$dir/crashes/$target"
  log="$dir/$target.log"
  mkdir -p "$work" "$crashes"
  if ! ASAN_OPTIONS="detect_leaks=1" "$dir/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$log" >&2
  fi
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  printf '%-22s %12s %9s %7s %7s\n' "$target" \
    "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)" \
    "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)" \
    "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")" \
    "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $dir/crashes/)" >&2
  exit 1
fi
