#!/usr/bin/env bash
# Installs the Debian packages the loader, the QBP server and the tests need;
# clang with its runtimes (libFuzzer and the sanitizers) for the fuzz targets;
# the desktop-file, XML and AppStream checkers, man with groff and bash-completion
# for the test of the installed tree; OpenSSH's server and client for the tests of a telephone on
# another machine. Arguments name further packages to install
# (the package script's).
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev fonts-liberation2
          fonts-dejavu-core clang-14 libclang-rt-14-dev desktop-file-utils libxml2-utils appstream man-db groff-base
          bash-completion openssh-server openssh-client "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
