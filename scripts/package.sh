#!/usr/bin/env bash
# Builds the Debian package of the loader into build-package/ (installs what is missing first)
# and checks it with lintian: any error or warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dpkg-dev lintian
# Compiled with the hardening flags of Debian's own packages (all of them).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
bash scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DK7_BENCHMARKS=OFF -DK7_TESTS=OFF "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "$@"
rm -f build-package/k7memloader_*.deb
(cd build-package && cpack -G DEB)
package="$(ls build-package/k7memloader_*.deb)"
ls -l "$package"
lintian --fail-on error,warning "$package"
echo "lintian: no error, no warning"
