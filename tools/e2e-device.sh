#!/usr/bin/env bash
# End-to-end check of device playback against a real sound server: starts a private, headless
# PulseAudio with a float32 null sink, records the sink's monitor while the player plays, renders
# the same run with -wav, and compares the two frame by frame after the leading silence.
# Usage: tools/e2e-device.sh [path/to/player] [path/to/capture_compare]
# (the defaults are build/release/vorn and build/release/tests/player/capture_compare)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
player=$(realpath "${1:-$here/../build/release/vorn}")
compare=$(realpath "${2:-$here/../build/release/tests/player/capture_compare}")

work=$(mktemp -d)
pulse_pid=""
parec_pid=""
cleanup() {
    if [ -n "$parec_pid" ]; then kill "$parec_pid" 2>/dev/null || true; fi
    if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/xdg" "$work/home"
mkdir "$work/device" "$work/wav" "$work/device-run" "$work/wav-run"
echo "autospawn = no" >"$work/client.conf"
export XDG_RUNTIME_DIR="$work/xdg" HOME="$work/home" PULSE_CLIENTCONFIG="$work/client.conf"
export PULSE_SERVER="unix:$work/xdg/native" PULSE_LATENCY_MSEC=200 JACK_NO_START_SERVER=1

# Float samples and no rewinds, so that what the monitor records is exactly what was played.
cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/xdg/native
load-module module-null-sink sink_name=vorn_sink format=float32le rate=44100 channels=2 norewinds=1
set-default-sink vorn_sink
PA
# --system=false with a private configuration also runs as root, as CI does.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
    --use-pid-file=no --log-target=stderr --log-level=error -F "$work/server.pa" \
    >"$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
    cat "$work/pulse.log" >&2
    fail "the sound server did not start"
    finish
fi
pass "sound server up"

parec --device=vorn_sink.monitor --format=float32le --rate=44100 --channels=2 --raw \
    --latency-msec=20 >"$work/capture.raw" 2>"$work/parec.log" &
parec_pid=$!
sleep 1

# Both runs take 165 s: side by side they cost the time of one.
(cd "$work/wav-run" && run_timed "$work/wav" "$player" -wav) &
wav_job=$!
(cd "$work/device-run" && run_timed "$work/device" "$player")
wait "$wav_job"
sleep 1
kill "$parec_pid"
wait "$parec_pid" 2>/dev/null || true
parec_pid=""

check_run "device run" "$work/device"
check_run "WAV run" "$work/wav"
echo "captured $(($(stat -c %s "$work/capture.raw") / 8)) frames"
if "$compare" "$work/capture.raw" "$work/wav-run/vorn_output.wav"; then
    pass "what the server played equals the WAV rendering"
else
    fail "what the server played differs from the WAV rendering"
fi
finish
