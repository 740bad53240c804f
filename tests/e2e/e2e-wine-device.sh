#!/usr/bin/env bash
# End-to-end check of the Windows build's wave-out device under Wine, headless: Wine's PulseAudio
# driver plays into the private sound server of the other device runs, whose sink monitor is
# recorded while vorn.exe plays; vorn.exe -wav renders the same run beside it. The recording
# must equal the Windows build's own WAV frame for frame, and that WAV the Linux build's.
# Usage: tests/e2e/e2e-wine-device.sh [path/to/vorn.exe] [path/to/capture_compare] [path/to/vorn]
# VORN_WINE_PULSE_LATENCY_MSEC sets the sound server's buffer for Wine (500 ms unless set).
# (the defaults are build/windows/vorn.exe, build/release/tests/e2e/capture_compare and
# build/release/vorn)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"

player=$(realpath "${1:-$here/../../build/windows/vorn.exe}")
compare=$(realpath "${2:-$here/../../build/release/tests/e2e/capture_compare}")
linux_player=$(realpath "${3:-$here/../../build/release/vorn}")

work=$(mktemp -d)
pulse_pid=""
parec_pid=""
cleanup() {
    if [ -n "$parec_pid" ]; then kill "$parec_pid" 2>/dev/null || true; fi
    # The prefix's Wine server goes before the sound server it plays to.
    WINEPREFIX="$work/wine-prefix" wineserver -k 2>/dev/null || true
    if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/e2e-servers.sh"
start_pulse "$work" || { fail "the sound server did not start"; finish; }
pass "sound server up"
# A prefix of this run's own, made while the server is up, so that Wine picks its PulseAudio
# driver; the Windows console writes its lines with carriage returns, which are taken out.
export VORN_WINEPREFIX="$work/wine-prefix"
"$here/../../tools/wine-run.sh" "$player" --version >/dev/null

mkdir "$work/wav" "$work/wav-run" "$work/device" "$work/device/run" "$work/linux" "$work/linux-run"
parec --device=vorn_sink.monitor --format=float32le --rate=44100 --channels=2 --raw \
    --latency-msec=20 >"$work/capture.raw" 2>"$work/parec.log" &
parec_pid=$!
sleep 1

(cd "$work/wav-run" && run_timed "$work/wav" "$here/../../tools/wine-run.sh" "$player" -wav) &
wav_job=$!
(cd "$work/linux-run" && run_timed "$work/linux" "$linux_player" -o "$work/linux-run/linux.wav" --quiet) &
linux_job=$!
# Wine's PulseAudio driver asks the server for a buffer of a few of its own 10 ms periods, below
# the device's queue of a second, and the server plays silence whenever Wine's mixing thread is
# late for one (5 and 219 frames in two runs of two). Half a second there is what a Windows
# machine's own mixer holds; the wave-out API gives the program no say in it.
(cd "$work/device/run" &&
    PULSE_LATENCY_MSEC=${VORN_WINE_PULSE_LATENCY_MSEC:-500} run_timed "$work/device" "$here/../../tools/wine-run.sh" "$player")
wait "$wav_job" "$linux_job"
sleep 1
kill "$parec_pid"
wait "$parec_pid" 2>/dev/null || true
parec_pid=""

for dir in "$work/wav" "$work/device"; do
    tr -d '\r' <"$dir/stdout" >"$dir/stdout.unix" && mv "$dir/stdout.unix" "$dir/stdout"
done
check_run "Windows WAV run" "$work/wav"
check_run "Windows device run" "$work/device"
echo "captured $(($(stat -c %s "$work/capture.raw") / 8)) frames"
if "$compare" "$work/capture.raw" "$work/wav-run/vorn_output.wav"; then
    pass "what Wine played equals the Windows build's WAV rendering"
else
    fail "what Wine played differs from the Windows build's WAV rendering"
    # What kind of difference: silences the server inserted, or frames lost or changed.
    echo "the recording has $("$compare" --gaps "$work/capture.raw" "$work/wav-run/vorn_output.wav" 2>&1 | tail -1)"
fi
check_file_is "the Windows build's WAV equals the Linux build's" \
    "$work/wav-run/vorn_output.wav" "$work/linux-run/linux.wav"
finish
