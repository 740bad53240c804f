#!/usr/bin/env bash
# End-to-end check of rendering to a file of one's choice: `vorn -o FILE` and `vorn -o -` into a
# pipe give the bytes of the file `vorn -wav` writes, exit as soon as the file is complete, and
# replace an older file; an uncreatable file is one line and status 1.
# Usage: tests/e2e/e2e-render.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
vorn_pid=""
cleanup() {
    if [ -n "$vorn_pid" ]; then kill "$vorn_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

banner() {
    printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
}

# check_quick WHAT OUTDIR: the run ended long before the 165 s that playing takes.
check_quick() {
    if awk -v s="$(cat "$2/seconds")" 'BEGIN { exit !(s < 60) }'; then
        pass "$1: ended as soon as the file was complete ($(cat "$2/seconds")s)"
    else
        fail "$1: took $(cat "$2/seconds")s"
    fi
}

# -wav's file, complete when the end message prints; the run is then stopped instead of waited
# for, which leaves the file as it is.
mkdir "$work/wav"
coproc VORN { cd "$work/wav" && exec "$vorn" -wav 2>"$work/wav.err" </dev/null; }
vorn_pid=$VORN_PID
done_line=""
while read -r line <&"${VORN[0]}"; do
    if [ "$line" == "> Done rendering, going to sleep." ]; then
        done_line=$line
        break
    fi
done
kill -TERM "$vorn_pid"
wait "$vorn_pid" 2>/dev/null || true
vorn_pid=""
check_equal "-wav: the end message" "$done_line" "> Done rendering, going to sleep."
reference="$work/wav/vorn_output.wav"
check_equal "-wav: the file is complete" "$(stat -c %s "$reference" 2>/dev/null)" 25245628

# -o FILE, over an older file of that name.
mkdir "$work/file" "$work/file-run"
echo "an older file" >"$work/file/song.wav"
(cd "$work/file" && run_timed "$work/file-run" "$vorn" -o song.wav)
check_equal "-o FILE: exit status" "$(cat "$work/file-run/status")" 0
check_file_is "-o FILE: standard output" "$work/file-run/stdout" \
    <(banner; printf '> Done rendering: 143.1 s of audio written to song.wav\n')
check_file_is "-o FILE: standard error" "$work/file-run/stderr" /dev/null
check_quick "-o FILE" "$work/file-run"
check_file_is "-o FILE: the bytes of -wav's file" "$work/file/song.wav" "$reference"
check_equal "-o FILE: nothing else in the folder" "$(ls "$work/file")" "song.wav"

# -o - into a pipe, which cannot go back to the header: the messages go to standard error.
mkdir "$work/stream-run"
start=$(date +%s.%N)
set +e
"$vorn" -o - 2>"$work/stream-run/stderr" </dev/null | cat >"$work/piped.wav"
echo "${PIPESTATUS[0]}" >"$work/stream-run/status"
set -e
awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f\n", a - b }' \
    >"$work/stream-run/seconds"
check_equal "-o -: exit status" "$(cat "$work/stream-run/status")" 0
check_file_is "-o -: standard error" "$work/stream-run/stderr" \
    <(banner; printf '> Done rendering: 143.1 s of audio written to standard output\n')
check_quick "-o -" "$work/stream-run"
check_file_is "-o -: the bytes of -wav's file" "$work/piped.wav" "$reference"

# A file that cannot be created: told at once, before rendering.
mkdir "$work/missing-run"
run_timed "$work/missing-run" "$vorn" --render "$work/no/such/folder.wav"
check_equal "uncreatable: exit status" "$(cat "$work/missing-run/status")" 1
check_file_is "uncreatable: standard error" "$work/missing-run/stderr" \
    <(printf 'vorn: cannot create %s: No such file or directory\n' "$work/no/such/folder.wav")
check_quick "uncreatable" "$work/missing-run"
finish
