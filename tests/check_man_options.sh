#!/usr/bin/env bash
# A manual page tells the truth about its program: the options under OPTIONEN
# are those that "PROGRAM --help" lists, no more and no fewer, each with a value
# where --help gives it one; and where --help lists exit codes (Rückgabewerte),
# the page's RÜCKGABEWERT lists the same codes.
# Usage: check_man_options.sh PROGRAM PAGE
set -euo pipefail
program="$1"
page="$2"
source "$(dirname "$0")/help_options.sh"
fail() { echo "FAIL: $(basename "$page"): $*" >&2; exit 1; }

# The program runs with settings of its own, never the user's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch" TMPDIR="$scratch"
export QT_QPA_PLATFORM=offscreen

# The lines of one section of the page (.SH NAME up to the next .SH).
section() { awk -v name="$1" '/^\.SH / { inside = ($0 == ".SH " name); next } inside' "$page"; }

# The tag lines of a section: the line after each .TP.
tags() { awk 'tag { print; tag = 0; next } /^\.TP/ { tag = 1 }'; }

# Plain text of a roff line: macro name, font escapes and quotes gone, \- a dash.
plain() { sed -e 's/^\.[A-Z]*//' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/"//g'; }

# The page: the tags under OPTIONEN (tags without a dash,
# such as a file argument, are no options).
page_options="$(section OPTIONEN | tags | plain | option_words)"
[ -n "$page_options" ] || fail "no options found under OPTIONEN"

# --help must end by itself. A program that instead goes on (a window that
# opens) has no --help: then every option on the page must end it, with status 0.
status=0
timeout 10 "$program" --help >"$scratch/help" 2>&1 </dev/null || status=$?
if [ "$status" -eq 124 ]; then
  echo "$(basename "$program") does not answer --help: checking that each option of the page ends it"
  for option in $page_options; do
    case "$option" in
      *=) fail "$option takes a value, and without --help nothing says which" ;;
    esac
    timeout 10 "$program" "$option" >/dev/null 2>&1 </dev/null || fail "$program $option did not end with status 0"
  done
  exit 0
fi
[ "$status" -eq 0 ] || fail "$program --help ended with status $status"

help_options="$(help_option_words <"$scratch/help")"
[ -n "$help_options" ] || fail "no options found in the output of $program --help"

if [ "$page_options" != "$help_options" ]; then
  echo "options in --help but not on the page:" >&2
  comm -13 <(echo "$page_options") <(echo "$help_options") | sed 's/^/  /' >&2
  echo "options on the page but not in --help:" >&2
  comm -23 <(echo "$page_options") <(echo "$help_options") | sed 's/^/  /' >&2
  fail "the options of the page and of $program --help differ"
fi

# Exit codes, where --help lists them: a line "Rückgabewerte:" and then
# indented lines that start with the code.
help_codes="$(awk '/^Rückgabewerte:/ { inside = 1; next } inside && /^ +[0-9]+ / { print $1 } inside && /^[^ ]/ { inside = 0 }' \
              "$scratch/help" | sort -n)"
if [ -n "$help_codes" ]; then
  page_codes="$(section RÜCKGABEWERT | tags | plain | awk '$1 ~ /^[0-9]+$/ { print $1 }' | sort -n)"
  [ "$page_codes" = "$help_codes" ] \
    || fail "exit codes differ: page $(echo $page_codes), --help $(echo $help_codes)"
fi
echo "$(basename "$page"): $(echo "$page_options" | wc -l) options as in --help${help_codes:+, exit codes too}"
