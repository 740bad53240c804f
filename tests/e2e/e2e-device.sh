#!/usr/bin/env bash
# End-to-end check of device playback against a real sound system: starts a private, headless
# sound server (tests/e2e/e2e-servers.sh), records what it plays while the player plays, renders
# the same run with -wav, and compares the two frame by frame after the leading silence: any
# inserted silence, lost frame or different frame fails the run.
# With --keys each run is played on a pseudo-terminal (tests/e2e/pty_run.py) where a listener
# pauses at 0:03, resumes once the meters have fallen dark and seeks 10 s forward: the recording
# must then be the WAV's frames with exactly that silence and that jump, and the run must end
# 165 s and the time paused after it started.
# Usage: tests/e2e/e2e-device.sh [--server KIND] [--latency MS] [--repeat N] [--busy N] [--keys]
#                                [path/to/player] [path/to/capture_compare] [path/to/jack_record]
#   --server KIND  pulse (the default), pipewire, alsa or jack
#   --latency MS   PULSE_LATENCY_MSEC for the player, the latency its sound server's client
#                  keeps (pulse and pipewire; unset by default); at 10 ms or less, gaps under load
#                  are allowed if the player reports them
#   --suspend S    suspends the sink from outside for S seconds, 30 s into each run (pulse and
#                  pipewire), as a volume control may: the player plays on where it stopped
#   --stop S       stops the player 30 s into each run for S seconds, as Ctrl-Z and fg do: the
#                  rest of the song plays after it, and the run ends once it has been heard
#   --repeat N     plays N times in a row (165 s each), comparing every run (default 1)
#   --busy N       keeps N busy loops running on the side meanwhile (default 0)
#   --keys         pauses, resumes and seeks in every run
# (the defaults are build/release/vorn and build/release/tests/e2e/capture_compare and
# jack_record)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"

server=pulse
latency=""
suspend=""
stop=""
repeat=1
busy=0
keys=0
while [ $# -gt 0 ]; do
    case $1 in
    --server) server=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --suspend) suspend=$2; shift 2 ;;
    --stop) stop=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --keys) keys=1; shift ;;
    *) break ;;
    esac
done
player=$(realpath "${1:-$here/../../build/release/vorn}")
compare=$(realpath "${2:-$here/../../build/release/tests/e2e/capture_compare}")
jack_record=$(realpath "${3:-$here/../../build/release/tests/e2e/jack_record}")
# At the shortest latencies a busy machine may starve the server: gaps are allowed there, if
# the player reports them and they are few.
allowed_gaps=0
latency_env=()
if [ -n "$latency" ]; then
    latency_env=(PULSE_LATENCY_MSEC="$latency")
    [ "$latency" -gt 10 ] || allowed_gaps=10
fi

work=$(mktemp -d)
server_pids=()
recorder_pid=""
busy_pids=()
cleanup() {
    stop_servers
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/e2e-servers.sh"
start_server "$server" "$work" || { fail "the sound server ($server) did not start"; finish; }
pass "sound server up: $server${latency:+, PULSE_LATENCY_MSEC=$latency}${suspend:+, suspended $suspend s}${stop:+, the player stopped $stop s}"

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
    if ! start_recording "$server" "$work" "$dir/capture.raw"; then
        fail "run $run/$repeat: the recorder did not start"
        continue
    fi

    # The first run renders the WAV file beside it: side by side they cost the time of one.
    wav_job=""
    if [ "$run" -eq 1 ]; then
        (cd "$work/wav-run" && run_timed "$work/wav" "$player" -wav) &
        wav_job=$!
    fi
    suspender=""
    if [ -n "$suspend" ]; then
        (sleep 30 && pactl suspend-sink vorn_sink 1 && sleep "$suspend" &&
            pactl suspend-sink vorn_sink 0) &
        suspender=$!
    fi
    if [ -n "$stop" ]; then
        (sleep 30 && kill -STOP "$(cat "$dir/player.pid")" && sleep "$stop" &&
            kill -CONT "$(cat "$dir/player.pid")") &
        suspender=$!
    fi
    if [ "$keys" -eq 1 ]; then
        # Space at 0:03, space again once nothing sounds, then l: 10 s forward.
        (cd "$dir/run" && python3 "$here/pty_run.py" --timeout 300 --transcript "$dir/transcript" \
            --press "Playing 0:03" ' ' --press "L ............ R ............" ' ' \
            --press "Playing 0:0" l -- env "${latency_env[@]}" "$player" "${device_args[@]}") \
            >"$dir/result" 2>"$dir/stderr" || true
        mapfile -t result <"$dir/result"
    else
        # The player's process number, for --stop: the shell that writes it becomes the player.
        (cd "$dir/run" && run_timed "$dir" sh -c 'echo $$ >"$0" && exec "$@"' "$dir/player.pid" \
            env "${latency_env[@]}" "$player" "${device_args[@]}")
    fi
    [ -z "$suspender" ] || wait "$suspender" || fail "run $run/$repeat: could not suspend or stop"
    [ -z "$wav_job" ] || wait "$wav_job"
    sleep 1
    stop_recording

    if [ "$run" -eq 1 ]; then
        check_run "WAV run" "$work/wav"
    fi
    failures_before=$failures
    echo "run $run/$repeat: captured $(($(stat -c %s "$dir/capture.raw") / 8)) frames"
    if [ "$keys" -eq 1 ]; then
        check_equal "device run $run/$repeat with keys: ended with" "${result[0]:-}" "exit 0"
        check_file_is "device run $run/$repeat with keys: standard error" "$dir/stderr" /dev/null
        if "$compare" "$dir/capture.raw" "$work/wav-run/vorn_output.wav" --pause \
            --seek $((10 * 44100)) >"$dir/compare"; then
            pass "run $run/$repeat: what the server played equals the WAV rendering, paused and sought as asked"
        else
            fail "run $run/$repeat: what the server played differs from the WAV rendering"
        fi
        cat "$dir/compare"
        # The run's end moves by the time paused: the silence the recording holds, within the
        # device's latency and the program's start.
        paused=$(sed -nE 's/.*a pause of [0-9]+ frames \(([0-9.]+) s\).*/\1/p' "$dir/compare")
        if [ -n "$paused" ] && awk -v s="${result[1]:-0}" -v p="$paused" \
            'BEGIN { exit !(s >= 165 + p - 0.5 && s <= 165 + p + 5) }'; then
            pass "run $run/$repeat: ended after ${result[1]}s, 165 s and the ${paused}s paused"
        else
            fail "run $run/$repeat: ended after ${result[1]:-?}s with ${paused:-no} s paused"
        fi
    elif [ "$allowed_gaps" -gt 0 ] || [ -n "$suspend" ] || [ -n "$stop" ]; then
        # counted: "G gaps (F frames of silence inserted), L losses (K frames lost)"
        counted=$("$compare" --gaps "$dir/capture.raw" "$work/wav-run/vorn_output.wav" | tail -1)
        read -r gaps _ _ _ _ _ _ losses _ lost _ <<<"${counted//[()]/}"
        echo "run $run/$repeat: the recording has $counted"
        if [ -n "$stop" ]; then
            # The server ran dry while the player was stopped: a gap, which the player may
            # tell; nothing may be lost, and the song's end is heard S seconds later.
            if [ "${losses:-x}" = 0 ] && [ "${gaps:-x}" -le 3 ]; then
                pass "run $run/$repeat: played on where it stopped"
            else
                fail "run $run/$repeat: stopped, the recording has ${counted:-no comparison}"
            fi
            sed -i '/^vorn: playback had gaps/d' "$dir/stderr"
            if awk -v s="$(cat "$dir/seconds")" -v stop="$stop" 'BEGIN { exit !(s >= 140 + stop) }'; then
                pass "run $run/$repeat: ended $(cat "$dir/seconds") s after the start, once the song was heard"
            else
                fail "run $run/$repeat: ended $(cat "$dir/seconds") s after the start, before the song's end"
            fi
        elif [ -n "$suspend" ]; then
            # A suspended sink discards the block it had taken from the stream (20 ms here),
            # which no program can give it again; more than one such block is a fault.
            if [ "${gaps:-x}" = 0 ] && [ "${losses:-x}" -le 1 ] && [ "${lost:-x}" -le 1024 ]; then
                pass "run $run/$repeat: played on where it stopped after the suspension"
            else
                fail "run $run/$repeat: suspended, the recording has ${counted:-no comparison}"
            fi
        elif [ "${losses:-x}" = 0 ] && [ "${gaps:-x}" -le "$allowed_gaps" ]; then
            pass "run $run/$repeat: $gaps gaps, no more than $allowed_gaps, nothing lost"
            if grep -q '^vorn: playback had gaps' "$dir/stderr"; then
                pass "run $run/$repeat: the player told them: $(cat "$dir/stderr")"
                sed -i '/^vorn: playback had gaps/d' "$dir/stderr"
            elif [ "$gaps" -gt 0 ]; then
                fail "run $run/$repeat: the player did not tell of the gaps"
            fi
        else
            fail "run $run/$repeat: the recording has ${counted:-no comparison}"
        fi
    elif "$compare" "$dir/capture.raw" "$work/wav-run/vorn_output.wav"; then
        pass "run $run/$repeat: what the server played equals the WAV rendering"
        # JACK tells its clients of every cycle it ran late (an xrun), which the player passes
        # on as the sound system running out; the dummy driver loses nothing by it, so with
        # every frame recorded and the server's log showing its xruns, the line is right.
        if [ "$server" = jack ] && grep -q '^vorn: playback had gaps: the sound system ran out of audio [0-9]* times\?$' "$dir/stderr" &&
            grep -q 'XRun' "$work/jackd.log"; then
            pass "run $run/$repeat: the player passed on the JACK server's xruns: $(cat "$dir/stderr")"
            sed -i '/^vorn: playback had gaps/d' "$dir/stderr"
        fi
    else
        fail "run $run/$repeat: what the server played differs from the WAV rendering"
    fi
    [ "$keys" -eq 1 ] || check_run "device run $run/$repeat" "$dir"
    [ "$failures" -ne "$failures_before" ] || passed=$((passed + 1))
    rm -f "$dir/capture.raw"
done
echo "$passed of $repeat device runs on $server${latency:+ at $latency ms} played every rendered" \
    "frame, with $busy busy loops"
finish
