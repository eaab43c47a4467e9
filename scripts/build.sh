#!/usr/bin/env bash
# Configures and builds into the folder given (default: build), extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"; shift || true
mkdir -p "$dir"
# CMake's configure output is kept quiet unless configuring fails.
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  exit 1
fi
cmake --build "$dir" --parallel "$(nproc)"
