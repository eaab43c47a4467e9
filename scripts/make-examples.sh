#!/usr/bin/env bash
# Writes the example program files in examples/: a valid program, one
# without the identifier, and one that is too large for the telephone.
set -euo pipefail
cd "$(dirname "$0")/../examples"

# Bytes 0..n-1 of a repeating counting pattern.
pattern() { head -c "$1" < <(while :; do printf "$(printf '\\%03o' $(seq 0 255))"; done) ; }

{ printf 'SK7PRG'; printf '\x01\x00\x10Hallo K7!\r\n\x00'; pattern 569; } > demo.sk7
{ printf 'PROGRAM'; pattern 293; } > ohne-kennung.bin
{ printf 'SK7PRG'; pattern 30714; } > zu-gross.sk7
ls -l demo.sk7 ohne-kennung.bin zu-gross.sk7
