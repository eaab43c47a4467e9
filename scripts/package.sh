#!/usr/bin/env bash
# Builds the Debian package of the loader into build-package/ (installs what is missing first)
# and checks it with lintian: any error or warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dpkg-dev lintian
bash scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DK7_BENCHMARKS=OFF -DK7_TESTS=OFF "$@"
rm -f build-package/k7memloader_*.deb
(cd build-package && cpack -G DEB)
package="$(ls build-package/k7memloader_*.deb)"
ls -l "$package"
lintian --fail-on error,warning "$package"
echo "lintian: no error, no warning"
