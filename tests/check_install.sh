#!/usr/bin/env bash
# The installed tree: cmake --install into a scratch folder, then every file a
# desktop needs is there, the menu entry and the file type say what they must,
# and the installed programs run from there and report the version ($2).
set -euo pipefail
build="$1"
version="$2"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/K7MemLoader bin/qbp-server bin/k7load \
         share/applications/vandrel-k7memloader.desktop \
         share/mime/packages/vandrel-k7memloader.xml \
         share/icons/hicolor/scalable/apps/vandrel-k7memloader.svg \
         share/icons/hicolor/48x48/apps/vandrel-k7memloader.png \
         share/k7memloader/examples/demo.sk7 \
         share/doc/k7memloader/QBP-protocol.md; do
  [ -e "$root/usr/$f" ] || fail "$f not installed"
done
for f in bin/K7MemLoader bin/qbp-server bin/k7load; do
  [ -x "$root/usr/$f" ] || fail "$f not executable"
done

desktop="$root/usr/share/applications/vandrel-k7memloader.desktop"
grep -qx 'Exec=K7MemLoader %f' "$desktop" || fail "menu entry does not pass the file"
grep -qx 'MimeType=application/x-sk7-program;' "$desktop" || fail "menu entry lacks the file type"
grep -q '^Categories=.*Development;.*Electronics;' "$desktop" || fail "menu entry lacks its categories"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
mime="$root/usr/share/mime/packages/vandrel-k7memloader.xml"
grep -q '<mime-type type="application/x-sk7-program">' "$mime" || fail "file type missing"
grep -q '<match type="string" offset="0" value="SK7PRG"/>' "$mime" || fail "file type lacks its magic"
grep -q '<glob pattern="\*.sk7"/>' "$mime" || fail "file type lacks its pattern"

for program in K7MemLoader qbp-server k7load; do
  "$root/usr/bin/$program" --version | grep -qx "$program $version" || fail "$program --version does not say $version"
done
xmllint --noout "$mime" || fail "file type XML not well formed"

# A program of the installed tree starts the installed qbp-server beside it
# (the link that the loader uses too): a server name of its own, so that no
# running server answers in its place, and no qbp-server on the search path.
PATH=/usr/bin:/bin "$root/usr/bin/k7load" --server "install-check-$$" --reset --quiet \
  || fail "the installed k7load did not reach the installed qbp-server"
echo "installed tree complete"
