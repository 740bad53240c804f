#!/usr/bin/env bash
# End-to-end check of device playback against a real sound server: starts a private, headless
# PulseAudio with a float32 null sink, records the sink's monitor while the player plays, renders
# the same run with -wav, and compares the two frame by frame after the leading silence: any
# inserted silence, lost frame or different frame fails the run.
# With --keys each run is played on a pseudo-terminal (tests/e2e/pty_run.py) where a listener
# pauses at 0:03, resumes once the meters have fallen dark and seeks 10 s forward: the recording
# must then be the WAV's frames with exactly that silence and that jump, and the run must end
# 165 s and the time paused after it started.
# Usage: tests/e2e/e2e-device.sh [--repeat N] [--busy N] [--keys] [path/to/player] [path/to/capture_compare]
#   --repeat N  plays N times in a row (165 s each), comparing every run (default 1)
#   --busy N    keeps N busy loops running on the side meanwhile (default 0)
#   --keys      pauses, resumes and seeks in every run
# (the defaults are build/release/vorn and build/release/tests/e2e/capture_compare)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"

repeat=1
busy=0
keys=0
while [ $# -gt 0 ]; do
    case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --keys) keys=1; shift ;;
    *) break ;;
    esac
done
player=$(realpath "${1:-$here/../../build/release/vorn}")
compare=$(realpath "${2:-$here/../../build/release/tests/e2e/capture_compare}")

work=$(mktemp -d)
pulse_pid=""
parec_pid=""
busy_pids=()
cleanup() {
    if [ -n "$parec_pid" ]; then kill "$parec_pid" 2>/dev/null || true; fi
    if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/e2e-pulse.sh"
start_pulse "$work" || { fail "the sound server did not start"; finish; }
pass "sound server up"

for _ in $(seq "$busy"); do
    (while :; do :; done) &
    busy_pids+=($!)
done
[ "$busy" -eq 0 ] || echo "$busy busy loops running"

mkdir "$work/wav" "$work/wav-run"
passed=0
for run in $(seq "$repeat"); do
    dir="$work/device-$run"
    mkdir "$dir" "$dir/run"
    parec --device=vorn_sink.monitor --format=float32le --rate=44100 --channels=2 --raw \
        --latency-msec=20 >"$dir/capture.raw" 2>"$dir/parec.log" &
    parec_pid=$!
    sleep 1

    # The first run renders the WAV file beside it: side by side they cost the time of one.
    wav_job=""
    if [ "$run" -eq 1 ]; then
        (cd "$work/wav-run" && run_timed "$work/wav" "$player" -wav) &
        wav_job=$!
    fi
    if [ "$keys" -eq 1 ]; then
        # Space at 0:03, space again once nothing sounds, then l: 10 s forward.
        (cd "$dir/run" && python3 "$here/pty_run.py" --timeout 300 --transcript "$dir/transcript" \
            --press "Playing 0:03" ' ' --press "L ............ R ............" ' ' \
            --press "Playing 0:0" l -- "$player") >"$dir/result" 2>"$dir/stderr" || true
        mapfile -t result <"$dir/result"
    else
        (cd "$dir/run" && run_timed "$dir" "$player")
    fi
    [ -z "$wav_job" ] || wait "$wav_job"
    sleep 1
    kill "$parec_pid"
    wait "$parec_pid" 2>/dev/null || true
    parec_pid=""

    if [ "$run" -eq 1 ]; then
        check_run "WAV run" "$work/wav"
    fi
    failures_before=$failures
    asked=()
    if [ "$keys" -eq 1 ]; then
        asked=(--pause --seek $((10 * 44100)))
        check_equal "device run $run/$repeat with keys: ended with" "${result[0]:-}" "exit 0"
        check_file_is "device run $run/$repeat with keys: standard error" "$dir/stderr" /dev/null
    else
        check_run "device run $run/$repeat" "$dir"
    fi
    echo "run $run/$repeat: captured $(($(stat -c %s "$dir/capture.raw") / 8)) frames"
    if "$compare" "$dir/capture.raw" "$work/wav-run/vorn_output.wav" "${asked[@]}" \
        >"$dir/compare"; then
        pass "run $run/$repeat: what the server played equals the WAV rendering$(
            [ "$keys" -eq 0 ] || echo ", paused and sought as asked")"
    else
        fail "run $run/$repeat: what the server played differs from the WAV rendering"
    fi
    cat "$dir/compare"
    if [ "$keys" -eq 1 ]; then
        # The run's end moves by the time paused: the silence the recording holds, within the
        # device's latency and the program's start.
        paused=$(sed -nE 's/.*a pause of [0-9]+ frames \(([0-9.]+) s\).*/\1/p' "$dir/compare")
        if [ -n "$paused" ] && awk -v s="${result[1]:-0}" -v p="$paused" \
            'BEGIN { exit !(s >= 165 + p - 0.5 && s <= 165 + p + 5) }'; then
            pass "run $run/$repeat: ended after ${result[1]}s, 165 s and the ${paused}s paused"
        else
            fail "run $run/$repeat: ended after ${result[1]:-?}s with ${paused:-no} s paused"
        fi
    fi
    [ "$failures" -ne "$failures_before" ] || passed=$((passed + 1))
    rm -f "$dir/capture.raw"
done
echo "$passed of $repeat device runs played every rendered frame, with $busy busy loops"
finish
