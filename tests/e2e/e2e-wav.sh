#!/usr/bin/env bash
# End-to-end check of `vorn -wav` in a fresh folder: the exact console output, the wait until
# 165 s, and a WAV file whose header states the size of what was rendered and that sox reads
# without a warning. Usage: tests/e2e/e2e-wav.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
(cd "$work/run" && run_timed "$work" "$vorn" -wav)
check_run "vorn -wav" "$work"

wav="$work/run/vorn_output.wav"
if [ ! -f "$wav" ]; then
    fail "no vorn_output.wav"
    finish
fi
size=$(stat -c %s "$wav")
data=$((size - 44))
check_equal "data is whole frames" $((data % 4)) 0
check_equal "RIFF size field" "$(le32 "$wav" 4)" $((data + 36))
check_equal "data size field" "$(le32 "$wav" 40)" "$data"
check_equal "RIFF tag" "$(head -c4 "$wav")" RIFF
check_equal "fixed header fields" "$(od -An -tx1 -v -j8 -N32 "$wav" | tr -s ' \n' ' ')" \
    " 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 02 00 44 ac 00 00 10 b1 02 00 04 00 10 00 64 61 74 61 "
sox --i "$wav" >"$work/sox.out" 2>"$work/sox.err" || fail "sox --i failed: $(cat "$work/sox.err")"
check_file_is "sox --i warnings" "$work/sox.err" /dev/null
check_equal "sox sample count" "$(sox --i -s "$wav" 2>/dev/null)" $((data / 4))
check_equal "sox encoding" "$(sox --i -e "$wav" 2>/dev/null)" "Signed Integer PCM"
echo "rendered $((data / 4)) frames ($(sox --i -d "$wav" 2>/dev/null))"
finish
