#!/usr/bin/env bash
# End-to-end check of `vorn --stems DIR`: one 32-bit float WAV per track, named by number and
# role, which sox reads without a warning, written as fast as they render (no wait), and which
# add up to the mix within 1e-6 a sample (stems_check renders the mix to compare).
# Usage: tests/e2e/e2e-stems.sh [path/to/vorn] [path/to/stems_check]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")
stems_check=$(realpath "${2:-$here/../../build/release/tests/e2e/stems_check}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/run"
(cd "$work" && run_timed "$work/run" "$vorn" --stems stems)
check_equal "exit status" "$(cat "$work/run/status")" 0
check_file_is "standard output" "$work/run/stdout" \
    <(printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
      printf '> Done rendering: 13 stems of 143.1 s written to stems\n')
check_file_is "standard error" "$work/run/stderr" /dev/null
if awk -v s="$(cat "$work/run/seconds")" 'BEGIN { exit !(s < 120) }'; then
    pass "no wait: ended after $(cat "$work/run/seconds")s"
else
    fail "took $(cat "$work/run/seconds")s"
fi

for stem in "$work"/stems/*.wav; do
    name=$(basename "$stem")
    sox --i "$stem" >/dev/null 2>"$work/sox.err" || fail "$name: sox --i failed"
    check_file_is "$name: sox --i warnings" "$work/sox.err" /dev/null
    check_equal "$name: encoding" "$(sox --i -e "$stem" 2>/dev/null)" "Floating Point PCM"
    check_equal "$name: bits" "$(sox --i -b "$stem" 2>/dev/null)" 32
    check_equal "$name: frames" "$(sox --i -s "$stem" 2>/dev/null)" 6311396
done

if "$stems_check" "$work/stems"; then
    pass "the stems are named by track and add up to the mix"
else
    fail "the stems do not add up to the mix"
fi
finish
