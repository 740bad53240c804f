#!/usr/bin/env bash
# End-to-end checks of `vorn -wav` when things go wrong: a full disk (small tmpfs), a file size
# limit, SIGINT, SIGTERM and SIGHUP during rendering, each with and without an older complete
# vorn_output.wav, a second run in the same folder, the name a link to /dev/full, and a console
# that cannot be written. Whatever happens, a file is either complete or holds a header that
# states exactly the samples it holds; an older file is never replaced by a partial one (the
# partial one is vorn_output.partial.wav beside it); no temporary file is left behind.
# Usage: tests/e2e/e2e-wav-faults.sh [path/to/vorn]
set -euo pipefail
# Job control: background runs keep SIGINT, which a script's background jobs would ignore.
set -m
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# check_truthful WHAT FILE: a WAV file whose header states exactly the samples it holds, which
# sox reads without a warning.
check_truthful() {
    local what=$1 wav=$2 size data
    if [ ! -f "$wav" ]; then
        fail "$what: no $wav"
        return
    fi
    size=$(stat -c %s "$wav")
    data=$((size - 44))
    check_equal "$what: whole frames" $((data % 4)) 0
    check_equal "$what: RIFF size field" "$(le32 "$wav" 4)" $((data + 36))
    check_equal "$what: data size field" "$(le32 "$wav" 40)" "$data"
    if sox --i "$wav" >/dev/null 2>"$work/sox.err" && [ ! -s "$work/sox.err" ]; then
        pass "$what: sox reads it without a warning"
    else
        fail "$what: sox: $(cat "$work/sox.err")"
    fi
}

# check_alone WHAT FOLDER NAMES...: the folder holds exactly these files.
check_alone() {
    local what=$1 folder=$2
    shift 2
    check_equal "$what: files in the folder" "$(ls -A "$folder" | tr '\n' ' ')" "$* "
}

# check_partial_line WHAT OUTDIR PREFIX: stderr is one line, PREFIX then "... partial: it holds
# the first S s (N frames)" with N the frames the file holds.
check_partial_line() {
    local what=$1 dir=$2 prefix=$3 wav=$4 frames
    frames=$((($(stat -c %s "$wav") - 44) / 4))
    check_equal "$what: lines on stderr" "$(wc -l <"$dir/stderr")" 1
    if grep -qxF -- "$prefix$(awk -v n="$frames" 'BEGIN { printf "the first %.2f s (%d frames)", n / 44100, n }')" "$dir/stderr"; then
        pass "$what: $(cat "$dir/stderr")"
    else
        fail "$what: stderr '$(cat "$dir/stderr")', the file holds $frames frames"
    fi
}

# check_quick WHAT OUTDIR STATUS: ended with STATUS and without the 165 s wait.
check_quick() {
    check_equal "$1: exit status" "$(cat "$2/status")" "$3"
    if awk -v s="$(cat "$2/seconds")" 'BEGIN { exit !(s < 60) }'; then
        pass "$1: ended at once ($(cat "$2/seconds")s)"
    else
        fail "$1: took $(cat "$2/seconds")s"
    fi
}

banner() {
    printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
}

# run_console OUTDIR: like run_timed, with standard output as the caller left it.
run_console() {
    local dir=$1 start
    start=$(date +%s.%N)
    set +e
    (cd "$dir/run" && "$vorn" -wav 2>"$dir/stderr" </dev/null)
    echo $? >"$dir/status"
    set -e
    awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f\n", a - b }' >"$dir/seconds"
}

# The console cases run the whole 165 s: they start first and are checked last.
mkdir -p "$work/full-out/run" "$work/closed-out/run"
run_console "$work/full-out" >/dev/full &
full_out_job=$!
run_console "$work/closed-out" >&- &
closed_out_job=$!

# An older complete file of 4 MB, which must come out of a run as it went in.
head -c 4000000 /dev/urandom >"$work/older.wav"

# A disk that fills up: early (5 MB) or only near the end (24 MB of a 25.2 MB file); and full
# early beside an older file, which stays whole.
if [ "$(id -u)" -eq 0 ]; then
    for size in 5m 24m older-9m; do
        dir="$work/disk-$size"
        mkdir -p "$dir/run"
        mount -t tmpfs -o size=${size#older-} tmpfs "$dir/run"
        mounts+=("$dir/run")
        partial=vorn_output.wav
        if [ "$size" != "${size#older-}" ]; then
            cp "$work/older.wav" "$dir/run/vorn_output.wav"
            partial=vorn_output.partial.wav
        fi
        (cd "$dir/run" && run_timed "$dir" "$vorn" -wav)
        check_quick "disk of $size" "$dir" 1
        check_file_is "disk of $size: standard output" "$dir/stdout" <(banner)
        check_truthful "disk of $size" "$dir/run/$partial"
        if [ "$partial" == vorn_output.wav ]; then
            check_partial_line "disk of $size" "$dir" \
                "vorn: cannot write vorn_output.wav: No space left on device; the file is partial: it holds " \
                "$dir/run/vorn_output.wav"
            check_alone "disk of $size" "$dir/run" vorn_output.wav
        else
            check_partial_line "disk of $size" "$dir" \
                "vorn: cannot write vorn_output.wav: No space left on device; the older vorn_output.wav is kept, and vorn_output.partial.wav is partial: it holds " \
                "$dir/run/$partial"
            check_file_is "disk of $size: the older file" "$dir/run/vorn_output.wav" "$work/older.wav"
            check_alone "disk of $size" "$dir/run" vorn_output.partial.wav vorn_output.wav
        fi
    done
else
    echo "skipped: the full-disk cases mount a tmpfs, which needs root"
fi

# A file size limit: SIGXFSZ does not end the run; the write fails and is reported. Beside an
# older file, the partial one has a name of its own.
dir="$work/limit"
mkdir -p "$dir/run"
(cd "$dir/run" && ulimit -f 10000 && run_timed "$dir" "$vorn" -wav)
check_quick "file size limit" "$dir" 1
check_truthful "file size limit" "$dir/run/vorn_output.wav"
check_partial_line "file size limit" "$dir" \
    "vorn: cannot write vorn_output.wav: File too large; the file is partial: it holds " \
    "$dir/run/vorn_output.wav"
check_alone "file size limit" "$dir/run" vorn_output.wav
dir="$work/limit-older"
mkdir -p "$dir/run"
cp "$work/older.wav" "$dir/run/vorn_output.wav"
(cd "$dir/run" && ulimit -f 10000 && run_timed "$dir" "$vorn" -wav)
check_quick "file size limit, an older file" "$dir" 1
check_truthful "file size limit, an older file" "$dir/run/vorn_output.partial.wav"
check_partial_line "file size limit, an older file" "$dir" \
    "vorn: cannot write vorn_output.wav: File too large; the older vorn_output.wav is kept, and vorn_output.partial.wav is partial: it holds " \
    "$dir/run/vorn_output.partial.wav"
check_file_is "file size limit: the older file" "$dir/run/vorn_output.wav" "$work/older.wav"
check_alone "file size limit, an older file" "$dir/run" vorn_output.partial.wav vorn_output.wav

# The name a link to a device: the WAV is written into the device, which is full; the link
# stays.
dir="$work/link-full"
mkdir -p "$dir/run"
ln -s /dev/full "$dir/run/vorn_output.wav"
(cd "$dir/run" && run_timed "$dir" "$vorn" -wav)
check_quick "a link to /dev/full" "$dir" 1
check_file_is "a link to /dev/full: standard error" "$dir/stderr" \
    <(printf 'vorn: cannot write the WAV to vorn_output.wav: No space left on device\n')
check_equal "a link to /dev/full: the link stays" "$(readlink "$dir/run/vorn_output.wav")" /dev/full

# start_rendering FOLDER OUTDIR: starts vorn -wav in FOLDER, its output in OUTDIR, and returns
# once it is rendering (its temporary file is there); sets vorn_pid.
start_rendering() {
    local folder=$1 dir=$2
    (cd "$folder" && exec "$vorn" -wav >"$dir/stdout" 2>"$dir/stderr" </dev/null) &
    vorn_pid=$!
    for _ in $(seq 1000); do
        if compgen -G "$folder/vorn_output.wav.*.part" >/dev/null; then return 0; fi
        sleep 0.01
    done
    fail "$folder: no temporary file appeared"
}

# wait_status PID OUTDIR: waits for the run and keeps its exit status.
wait_status() {
    set +e
    wait "$1"
    echo $? >"$2/status"
    set -e
}

# A signal while rendering (which takes a second or two): the file keeps the ticks rendered,
# says so, and the run ends with 128 + the signal; beside an older file, under a name of its own.
for signal in INT TERM HUP; do
    dir="$work/signal-$signal"
    mkdir -p "$dir/run"
    start_rendering "$dir/run" "$dir"
    sleep 0.2
    kill -s "$signal" "$vorn_pid"
    wait_status "$vorn_pid" "$dir"
    check_equal "SIG$signal: exit status" "$(cat "$dir/status")" $((128 + $(kill -l "$signal")))
    check_truthful "SIG$signal" "$dir/run/vorn_output.wav"
    check_partial_line "SIG$signal" "$dir" \
        "vorn: interrupted by SIG$signal; vorn_output.wav is partial: it holds " \
        "$dir/run/vorn_output.wav"
    check_alone "SIG$signal" "$dir/run" vorn_output.wav

    dir="$work/signal-$signal-older"
    mkdir -p "$dir/run"
    cp "$work/older.wav" "$dir/run/vorn_output.wav"
    start_rendering "$dir/run" "$dir"
    sleep 0.2
    kill -s "$signal" "$vorn_pid"
    wait_status "$vorn_pid" "$dir"
    check_equal "SIG$signal, an older file: exit status" "$(cat "$dir/status")" \
        $((128 + $(kill -l "$signal")))
    check_truthful "SIG$signal, an older file" "$dir/run/vorn_output.partial.wav"
    check_partial_line "SIG$signal, an older file" "$dir" \
        "vorn: interrupted by SIG$signal; the older vorn_output.wav is kept, and vorn_output.partial.wav is partial: it holds " \
        "$dir/run/vorn_output.partial.wav"
    check_file_is "SIG$signal: the older file" "$dir/run/vorn_output.wav" "$work/older.wav"
    check_alone "SIG$signal, an older file" "$dir/run" vorn_output.partial.wav vorn_output.wav
done

# Two runs in one folder: the first has finished its file and waits; the second, interrupted
# while rendering, leaves its partial file beside it and never touches the first's. SIGTERM
# during the first's wait then ends it, its file complete.
dir="$work/two"
mkdir -p "$dir/run" "$dir/first" "$dir/second"
(cd "$dir/run" && exec "$vorn" -wav >"$dir/first/stdout" 2>"$dir/first/stderr" </dev/null) &
first_pid=$!
for _ in $(seq 6000); do
    [ ! -f "$dir/run/vorn_output.wav" ] || break
    sleep 0.01
done
ln "$dir/run/vorn_output.wav" "$dir/first.wav"
start_rendering "$dir/run" "$dir/second"
sleep 0.2
kill -s INT "$vorn_pid"
wait_status "$vorn_pid" "$dir/second"
check_equal "second run: exit status" "$(cat "$dir/second/status")" 130
check_truthful "second run" "$dir/run/vorn_output.partial.wav"
check_partial_line "second run" "$dir/second" \
    "vorn: interrupted by SIGINT; the older vorn_output.wav is kept, and vorn_output.partial.wav is partial: it holds " \
    "$dir/run/vorn_output.partial.wav"
check_alone "two runs" "$dir/run" vorn_output.partial.wav vorn_output.wav
check_file_is "two runs: the first's file is whole" "$dir/run/vorn_output.wav" "$dir/first.wav"
held=$(($(stat -c %s "$dir/run/vorn_output.partial.wav") - 44))
if cmp -s <(tail -c +45 "$dir/run/vorn_output.partial.wav") <(tail -c +45 "$dir/first.wav" | head -c "$held"); then
    pass "second run: its samples are the first run's first $((held / 4)) frames"
else
    fail "second run: its samples differ from the first run's"
fi
sleep 1
kill -s TERM "$first_pid"
wait_status "$first_pid" "$dir/first"
check_equal "first run, SIGTERM while waiting: exit status" "$(cat "$dir/first/status")" 143
check_file_is "first run: standard error" "$dir/first/stderr" /dev/null
check_truthful "first run" "$dir/first.wav"
check_equal "first run: complete" "$(($(stat -c %s "$dir/first.wav") - 44))" $((6311396 * 4))

# The console cases: the run renders, plays and waits as far as it can, and ends with 1.
wait "$full_out_job" "$closed_out_job"
for case in "full-out:No space left on device" "closed-out:Bad file descriptor"; do
    name=${case%%:*}
    dir="$work/$name"
    check_equal "$name: exit status" "$(cat "$dir/status")" 1
    check_file_is "$name: standard error" "$dir/stderr" \
        <(printf 'vorn: cannot write to standard output: %s\n' "${case#*:}")
    check_waited "$name" "$dir"
    check_truthful "$name" "$dir/run/vorn_output.wav"
    check_equal "$name: complete" "$(($(stat -c %s "$dir/run/vorn_output.wav") - 44))" $((6311396 * 4))
done
finish
