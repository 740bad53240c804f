#!/usr/bin/env bash
# End-to-end check of device playback against a real sound server: starts a private, headless
# PulseAudio with a float32 null sink, records the sink's monitor while the player plays, renders
# the same run with -wav, and compares the two frame by frame after the leading silence: any
# inserted silence, lost frame or different frame fails the run.
# Usage: tests/e2e/e2e-device.sh [--repeat N] [--busy N] [path/to/player] [path/to/capture_compare]
#   --repeat N  plays N times in a row (165 s each), comparing every run (default 1)
#   --busy N    keeps N busy loops running on the side meanwhile (default 0)
# (the defaults are build/release/vorn and build/release/tests/e2e/capture_compare)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"

repeat=1
busy=0
while [ $# -gt 0 ]; do
    case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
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
    (cd "$dir/run" && run_timed "$dir" "$player")
    [ -z "$wav_job" ] || wait "$wav_job"
    sleep 1
    kill "$parec_pid"
    wait "$parec_pid" 2>/dev/null || true
    parec_pid=""

    if [ "$run" -eq 1 ]; then
        check_run "WAV run" "$work/wav"
    fi
    failures_before=$failures
    check_run "device run $run/$repeat" "$dir"
    echo "run $run/$repeat: captured $(($(stat -c %s "$dir/capture.raw") / 8)) frames"
    if "$compare" "$dir/capture.raw" "$work/wav-run/vorn_output.wav"; then
        pass "run $run/$repeat: what the server played equals the WAV rendering"
    else
        fail "run $run/$repeat: what the server played differs from the WAV rendering"
    fi
    [ "$failures" -ne "$failures_before" ] || passed=$((passed + 1))
    rm -f "$dir/capture.raw"
done
echo "$passed of $repeat device runs played every rendered frame, with $busy busy loops"
finish
