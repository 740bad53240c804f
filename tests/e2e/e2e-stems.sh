#!/usr/bin/env bash
# End-to-end check of `vorn --stems DIR`: one 32-bit float WAV per track, named by number and
# role, which sox reads without a warning, written as fast as they render (no wait), and which
# add up to the mix within 1e-6 a sample (stems_check renders the mix to compare). Broken
# midway (a signal, a full disk), the set never mixes with older stems: where the folder held
# none, the stems written take their names and the message says which are complete and which
# partial; where it held some, it stays as it was. A folder where a stem goes is told at once.
# Usage: tests/e2e/e2e-stems.sh [path/to/vorn] [path/to/stems_check]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")
stems_check=$(realpath "${2:-$here/../../build/release/tests/e2e/stems_check}")

work=$(mktemp -d)
mounts=()
vorn_pid=""
cleanup() {
    if [ -n "$vorn_pid" ]; then kill "$vorn_pid" 2>/dev/null || true; fi
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/run"
(cd "$work" && run_timed "$work/run" "$vorn" --stems stems)
check_equal "exit status" "$(cat "$work/run/status")" 0
check_file_is "standard output" "$work/run/stdout" \
    <(printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
      printf '> Done rendering: 13 stems of 143.1 s written to stems\n')
check_file_is "standard error" "$work/run/stderr" /dev/null
# Rendering thirteen stems takes seconds alone and minutes beside CI's other runs; a run that
# waited as a device run does would take 165 s and more.
if awk -v s="$(cat "$work/run/seconds")" 'BEGIN { exit !(s < 165) }'; then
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

mapfile -t names < <(ls "$work/stems")
first=${names[0]}
second=${names[1]}

# check_float_wav WHAT FILE FRAMES: a float WAV whose header states exactly the frames it holds,
# FRAMES of them when given.
check_float_wav() {
    local size frames
    size=$(stat -c %s "$2")
    frames=$(((size - 58) / 8))
    check_equal "$1: whole frames" $(((size - 58) % 8)) 0
    check_equal "$1: the header's data size" "$(le32 "$2" 54)" $((frames * 8))
    if [ -n "${3:-}" ]; then check_equal "$1: frames" "$frames" "$3"; fi
}

# held FILE: what a partial float WAV holds, as messages say it.
held() {
    awk -v n=$((($(stat -c %s "$1") - 58) / 8)) \
        'BEGIN { printf "the first %.2f s (%d frames)", n / 44100, n }'
}

# stop_during_second FOLDER OUTDIR SIGNAL: runs --stems into FOLDER and sends SIGNAL once the
# second stem is under way; the status goes to OUTDIR/status.
stop_during_second() {
    (cd "$(dirname "$1")" && exec "$vorn" -q --stems "$(basename "$1")" 2>"$2/stderr") &
    vorn_pid=$!
    interrupt_when "$1/$second.*.part" "$3" "$vorn_pid" "$2/status"
    vorn_pid=""
}

# A signal in a fresh folder: the first stem complete, the second partial, both said.
mkdir -p "$work/fresh-run" "$work/fresh"
stop_during_second "$work/fresh" "$work/fresh-run" TERM
check_equal "SIGTERM, a fresh folder: exit status" "$(cat "$work/fresh-run/status")" 143
check_float_wav "SIGTERM, a fresh folder: $first" "$work/fresh/$first" 6311396
check_float_wav "SIGTERM, a fresh folder: $second" "$work/fresh/$second"
check_file_is "SIGTERM, a fresh folder: standard error" "$work/fresh-run/stderr" \
    <(printf 'vorn: interrupted by SIGTERM; 1 of 13 stems written to fresh, and fresh/%s is partial: it holds %s\n' \
        "$second" "$(held "$work/fresh/$second")")
check_equal "SIGTERM, a fresh folder: nothing else" "$(ls "$work/fresh" | tr '\n' ' ')" "$first $second "

# A signal over a complete older set: the folder is as it was.
cp -a "$work/stems" "$work/older"
mkdir -p "$work/older-run"
stop_during_second "$work/stems" "$work/older-run" INT
check_equal "SIGINT over older stems: exit status" "$(cat "$work/older-run/status")" 130
if diff -r "$work/stems" "$work/older" >/dev/null; then
    pass "SIGINT over older stems: the folder is as it was"
else
    fail "SIGINT over older stems: the folder changed: $(diff -rq "$work/stems" "$work/older" | head -3)"
fi
if grep -qxE 'vorn: interrupted by SIGINT; the stems in stems are as they were; the (1 new one was|2 new ones were) not kept' \
    "$work/older-run/stderr"; then
    pass "SIGINT over older stems: $(cat "$work/older-run/stderr")"
else
    fail "SIGINT over older stems: stderr '$(cat "$work/older-run/stderr")'"
fi

# A folder where a stem should go: told before anything is rendered.
mkdir -p "$work/blocked/stems/$second" "$work/blocked-run"
(cd "$work/blocked" && run_timed "$work/blocked-run" "$vorn" -q --stems stems)
check_equal "a folder where a stem goes: exit status" "$(cat "$work/blocked-run/status")" 1
check_file_is "a folder where a stem goes: standard error" "$work/blocked-run/stderr" \
    <(printf 'vorn: cannot create stems/%s: Is a directory\n' "$second")
check_equal "a folder where a stem goes: nothing written" "$(ls -A "$work/blocked/stems")" "$second"

# A disk that fills up during the second stem (a stem is 50 MB): in a fresh folder the first is
# complete and the second partial; beside older stems the folder is as it was.
if [ "$(id -u)" -eq 0 ]; then
    for case in fresh older; do
        dir="$work/disk-$case"
        mkdir -p "$dir/run" "$dir/out"
        mount -t tmpfs -o size=80m tmpfs "$dir/run"
        mounts+=("$dir/run")
        mkdir "$dir/run/stems"
        if [ "$case" == older ]; then
            for name in "${names[@]}"; do echo "older $name" >"$dir/run/stems/$name"; done
            cp -a "$dir/run/stems" "$dir/older"
        fi
        (cd "$dir/run" && run_timed "$dir/out" "$vorn" -q --stems stems)
        check_equal "disk full, $case: exit status" "$(cat "$dir/out/status")" 1
        if [ "$case" == fresh ]; then
            check_float_wav "disk full, fresh: $first" "$dir/run/stems/$first" 6311396
            check_float_wav "disk full, fresh: $second" "$dir/run/stems/$second"
            check_file_is "disk full, fresh: standard error" "$dir/out/stderr" \
                <(printf 'vorn: cannot write stems/%s: No space left on device; 1 of 13 stems written to stems, and stems/%s is partial: it holds %s\n' \
                    "$second" "$second" "$(held "$dir/run/stems/$second")")
            check_equal "disk full, fresh: nothing else" "$(ls "$dir/run/stems" | tr '\n' ' ')" \
                "$first $second "
        else
            if diff -r "$dir/run/stems" "$dir/older" >/dev/null; then
                pass "disk full, older: the folder is as it was"
            else
                fail "disk full, older: the folder changed"
            fi
            check_file_is "disk full, older: standard error" "$dir/out/stderr" \
                <(printf 'vorn: cannot write stems/%s: No space left on device; the stems in stems are as they were; the 2 new ones were not kept\n' \
                    "$second")
        fi
    done
else
    echo "skipped: the full-disk cases mount a tmpfs, which needs root"
fi
finish
