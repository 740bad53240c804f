#!/usr/bin/env bash
# End-to-end checks of device playback when the sound server fails, each against a private,
# headless PulseAudio of its own, side by side:
# - frozen (stopped) before the start: the device open gives up after 5 s with one line and the
#   run goes on as with no device, to its usual end;
# - killed, its sink unloaded, or frozen 30 s into the song: one line saying the device was
#   lost and why (the connection lost, the stream ended by the server, nothing played for
#   30 s), exit status 1, at once; the player reaches the server through its own library.
# No line of the audio libraries' own may reach the terminal.
# Usage: tests/e2e/e2e-device-faults.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
source "$here/e2e-servers.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
cleanup() {
    for pidfile in "$work"/*/pulse.pid; do
        [ -f "$pidfile" ] || continue
        kill -CONT "$(cat "$pidfile")" 2>/dev/null || true
        kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# run_case NAME FAULT: starts a server, runs vorn against it and does FAULT to the server:
# "freeze-first", or "kill", "unload" or "freeze" 30 s into the run once the song is rendered
# (on a machine busy with other runs rendering takes a while); how long after the start the
# fault came goes into NAME/fault-seconds.
run_case() {
    local dir="$work/$1" fault=$2
    mkdir -p "$dir/run"
    if ! start_pulse "$dir" 2>"$dir/pulse.err"; then
        echo "the sound server did not start" >"$dir/setup-failed"
        return
    fi
    echo "$pulse_pid" >"$dir/pulse.pid"
    if [ "$fault" = freeze-first ]; then
        kill -STOP "$pulse_pid"
    fi
    (cd "$dir/run" && run_timed "$dir" "$vorn") &
    local run_job=$!
    if [ "$fault" != freeze-first ]; then
        local start
        start=$(date +%s.%N)
        sleep 30
        for _ in $(seq 1200); do
            grep -q 'Done rendering' "$dir/stdout" 2>/dev/null && break
            sleep 0.1
        done
        awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f\n", a - b }' \
            >"$dir/fault-seconds"
        case $fault in
        kill) kill "$pulse_pid" ;;
        unload) pactl unload-module module-null-sink ;;
        freeze) kill -STOP "$pulse_pid" ;;
        esac
    fi
    wait "$run_job"
    kill -CONT "$pulse_pid" 2>/dev/null || true
}

run_case frozen-at-start freeze-first &
run_case killed kill &
run_case unloaded unload &
run_case frozen freeze &
wait

# check_lost NAME REASON WITHIN: one line, status 1, within WITHIN s of the fault, well before
# the end of the song.
check_lost() {
    local dir="$work/$1" fault
    fault=$(cat "$dir/fault-seconds")
    check_equal "$1: exit status" "$(cat "$dir/status")" 1
    check_file_is "$1: standard output" "$dir/stdout" <(expected_stdout)
    check_file_is "$1: standard error" "$dir/stderr" <(printf 'vorn: audio device lost: %s\n' "$2")
    if awk -v s="$(cat "$dir/seconds")" -v f="$fault" -v within="$3" \
        'BEGIN { exit !(s < f + within && s < 150) }'; then
        pass "$1: ended $(cat "$dir/seconds")s after the start, the fault at ${fault}s"
    else
        fail "$1: ended $(cat "$dir/seconds")s after the start, the fault at ${fault}s"
    fi
}

for name in frozen-at-start killed unloaded frozen; do
    if [ -f "$work/$name/setup-failed" ]; then
        cat "$work/$name/pulse.err" >&2
        fail "$name: the sound server did not start"
    fi
done

dir="$work/frozen-at-start"
check_equal "frozen at start: exit status" "$(cat "$dir/status")" 0
check_file_is "frozen at start: standard output" "$dir/stdout" <(expected_stdout)
check_file_is "frozen at start: standard error" "$dir/stderr" \
    <(printf 'vorn: no audio device, playing nothing: the audio device did not answer within 5 s\n')
# 5 s for the device, then the usual 165 s from the start of rendering.
if awk -v s="$(cat "$dir/seconds")" 'BEGIN { exit !(s >= 165 && s < 185) }'; then
    pass "frozen at start: ended after $(cat "$dir/seconds")s"
else
    fail "frozen at start: ended after $(cat "$dir/seconds")s"
fi
check_lost killed "the connection to the sound server was lost (Connection terminated)" 15
check_lost unloaded "the sound server ended the stream (Entity killed)" 15
check_lost frozen "it played nothing for 30 s" 45
finish
