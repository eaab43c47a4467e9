#!/usr/bin/env bash
# The installed tree: cmake --install into a scratch folder, then every file a
# desktop needs is there, the menu entry and the file type say what they must,
# and the installed programs run from there and report the version ($2); the
# manual pages render without a warning, the bash completion completes what
# --help offers, and the AppStream data is valid.
set -euo pipefail
build="$1"
version="$2"
source "$(dirname "$0")/help_options.sh"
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
         share/doc/k7memloader/QBP-protocol.md share/doc/k7memloader/README \
         share/doc/k7memloader/copyright share/doc/k7memloader/changelog.gz \
         share/man/man1/K7MemLoader.1.gz share/man/man1/k7load.1.gz share/man/man1/qbp-server.1.gz \
         share/bash-completion/completions/k7load share/bash-completion/completions/qbp-server \
         share/metainfo/org.example.k7memloader.metainfo.xml; do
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

# Debian's copyright format, and a changelog whose newest entry is this version.
doc="$root/usr/share/doc/k7memloader"
# The installed README is the user's: it names the manual pages, not the build.
grep -q 'man k7load' "$doc/README" || fail "the installed README names no manual page"
! grep -q 'scripts/' "$doc/README" || fail "the installed README is the developer's"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in Debian's machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no licence"
grep -qx ' THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR' "$doc/copyright" \
  || fail "copyright lacks the licence's text"
gzip -cd "$doc/changelog.gz" | head -n 1 | grep -q "^k7memloader ($version) " \
  || fail "the changelog's newest entry is not version $version"

# Manual pages: rendered as lintian renders them, man and groff say nothing;
# each has a whatis entry ("name - what it is") and shows its options.
for page in K7MemLoader k7load qbp-server; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man -l $page.1 warns: $warnings"
  # Read whole before grep looks at it: grep -q ends at the first match, and
  # a writer still writing then would fail the pipe.
  text="$(MANWIDTH=80 man -l "$file" 2>/dev/null)"
  grep -qE '^ +(-., )?--version' <<<"$text" || fail "man -l $page.1 shows no --version"
  whatis="$(lexgrog "$file" 2>&1)" || fail "$page.1 has no whatis entry: $whatis"
  grep -qF "\"$page - " <<<"$whatis" || fail "$page.1 has a whatis entry of another name: $whatis"
done

# Bash completion: what the function that the installed file registers puts
# in COMPREPLY for the words given, one per line, sorted; run in the folder
# $files, by a bash that has loaded bash-completion as an interactive one does.
files="$root/files"
mkdir -p "$files/sub"
touch "$files/demo.sk7" "$files/image.bin" "$files/notes.txt"
completed() {
  local program="$1"
  (cd "$files" && bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    registered="$(complete -p "$1")" || exit 1
    function="${registered#*-F }"; function="${function%% *}"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
    bash "$root/usr/share/bash-completion/completions/$program" "$@") | sort
}
for program in k7load qbp-server; do
  offered="$("$root/usr/bin/$program" --help | help_option_words | tr -d =)"
  [ "$(completed "$program" -)" = "$offered" ] || fail "$program - does not complete to the options of --help"
done
expected="$("$root/usr/bin/k7load" --help | help_option_words | tr -d = | grep '^--r')"
[ -n "$expected" ] || fail "k7load --help has no option that starts with --r"
[ "$(completed k7load --r)" = "$expected" ] || fail "k7load --r does not complete to $(echo $expected)"
[ "$(completed k7load '')" = "$(printf '%s\n' demo.sk7 image.bin sub)" ] \
  || fail "k7load does not complete to the program files and folders"
[ -z "$(completed k7load --retries '')" ] || fail "k7load completes a number"
completed qbp-server --transcript '' | grep -qx notes.txt || fail "qbp-server --transcript does not complete files"

# AppStream: valid (no network), also together with the tree (the menu entry
# it launches is installed), opening the file type, of this version.
metainfo="$root/usr/share/metainfo/org.example.k7memloader.metainfo.xml"
verdict="$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate --pedantic: $verdict"
verdict="$(appstreamcli validate-tree --pedantic --no-net "$root" 2>&1)" || fail "appstreamcli validate-tree --pedantic: $verdict"
grep -q '<mediatype>application/x-sk7-program</mediatype>' "$metainfo" || fail "metainfo lacks the file type"
released="$(date -u -d "$(gzip -cd "$doc/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n 1)" +%F)"
grep -q "<release version=\"$version\" date=\"$released\"/>" "$metainfo" \
  || fail "metainfo lacks release $version of $released (the changelog's)"
echo "installed tree complete"
