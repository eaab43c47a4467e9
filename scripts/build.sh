#!/usr/bin/env bash
# Configures and builds into the folder given (default: build). Extra arguments
# go to CMake, except "--target NAME..." which builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"; shift || true
configure=()
build=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then
    build+=(--target); shift
    while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do build+=("$1"); shift; done
  else
    configure+=("$1"); shift
  fi
done
mkdir -p "$dir"
# CMake's configure output is kept quiet unless configuring fails.
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${configure[@]+"${configure[@]}"} >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  exit 1
fi
cmake --build "$dir" --parallel "$(nproc)" ${build[@]+"${build[@]}"}
