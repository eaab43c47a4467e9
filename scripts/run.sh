#!/usr/bin/env bash
# Installs what is missing, builds and starts the loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
exec build/bin/K7MemLoader
