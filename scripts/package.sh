#!/usr/bin/env bash
# Builds the Debian package of the loader into build-package/ (installs what is missing first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DK7_BENCHMARKS=OFF -DK7_TESTS=OFF "$@"
(cd build-package && cpack -G DEB)
ls -l build-package/*.deb
