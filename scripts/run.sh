#!/usr/bin/env bash
# Installs what is missing, builds the three programs (the loader, qbp-server
# and k7load; tests and benchmarks are the test command's) and starts the loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build --target K7MemLoader qbp-server k7load
exec build/bin/K7MemLoader
