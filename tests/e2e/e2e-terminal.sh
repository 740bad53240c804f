#!/usr/bin/env bash
# End-to-end check of the player on a terminal, a pseudo-terminal of its own (tests/e2e/pty_run.py):
# the status line appears and moves, q ends the run at once with status 0, Ctrl-C ends it as it
# always did, the terminal's settings are those it had before, and --midi - refuses it. The
# device runs play on a private sound server, as tests/e2e/e2e-device.sh starts it. Three device
# runs, side by side, go on to their natural end: each must end with status 0, the status line
# cleared and the terminal as it was (an abort there once left the line on the screen, one run
# in eight).
# Usage: tests/e2e/e2e-terminal.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
pulse_pid=""
cleanup() {
    if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# on_terminal NAME FOLDER [--press TEXT KEY]... -- ARGUMENT...: runs vorn on a pseudo-terminal in
# FOLDER; its transcript goes to $work/NAME.out and the lines of pty_run.py to $work/NAME.result.
on_terminal() {
    local name=$1 folder=$2
    shift 2
    (cd "$folder" && python3 "$here/pty_run.py" --timeout 100 --transcript "$work/$name.out" "$@") \
        >"$work/$name.result" || fail "$name: did not end, or a text never appeared"
    mapfile -t result <"$work/$name.result"
}

# check_ended NAME EXPECTED-STATUS: the status, quickly, and the terminal's settings as before.
check_ended() {
    check_equal "$1: ended with" "${result[0]:-}" "$2"
    if awk -v s="${result[1]:-999}" 'BEGIN { exit !(s < 60) }'; then
        pass "$1: ended at once, after ${result[1]}s"
    else
        fail "$1: took ${result[1]:-ever}s"
    fi
    check_equal "$1: terminal settings as before" "${result[3]:-}" "${result[2]:-}"
}

# texts NAME PATTERN: the distinct status line texts matching PATTERN, in order.
texts() {
    tr '\r' '\n' <"$work/$1.out" | sed 's/ *$//' | grep -E "$2" | uniq || true
}

# check_cleared NAME: the run erased its status line as it ended: the last thing it wrote is a
# carriage return, spaces over the line, and a carriage return.
check_cleared() {
    if python3 -c 'import sys
parts = open(sys.argv[1], "rb").read().split(b"\r")
sys.exit(not (len(parts) >= 3 and parts[-1] == b"" and parts[-2] and not parts[-2].strip(b" ")))' \
        "$work/$1.out"; then
        pass "$1: the status line is cleared at the end"
    else
        fail "$1: the status line is left on the screen"
    fi
}

# -wav: the rendering progress, then the file complete and the wait; q while waiting.
mkdir "$work/wav"
on_terminal wav "$work/wav" --press "Ctrl-C quits safely." q -- "$vorn" -wav
check_ended "-wav, q" "exit 0"
rendering=$(texts wav '^Rendering vorn_output.wav: [0-9]:[0-9.]+ / 2:23.1 \([0-9]+%\)$' | wc -l)
if [ "$rendering" -ge 2 ]; then
    pass "-wav: the rendering progress moves ($rendering steps)"
else
    fail "-wav: the rendering progress shows $rendering steps"
fi
waiting=$(texts wav '^vorn_output.wav is complete. Waiting, 2:[0-9]{2} left; q or Ctrl-C quits safely.$')
[ -n "$waiting" ] && pass "-wav: the complete file and the wait are told" ||
    fail "-wav: no line tells the wait"
grep -q "> Done rendering, going to sleep." "$work/wav.out" && pass "-wav: the end message" ||
    fail "-wav: no end message"
check_cleared wav
check_equal "-wav: the file is complete" "$(stat -c %s "$work/wav/vorn_output.wav" 2>/dev/null)" \
    25245628

# --midi - on a terminal: refused in one line, as -o - is; not a byte of the file reaches it.
mkdir "$work/midi"
on_terminal midi "$work/midi" -- "$vorn" --midi -
check_equal "--midi - on a terminal: ended with" "${result[0]:-}" "exit 1"
check_equal "--midi - on a terminal: what it shows" "$(tr -d '\r' <"$work/midi.out")" \
    "vorn: not writing the MIDI file to a terminal: redirect standard output or name a FILE"

# On the device: the position, the section and the meters of what is heard, moving.
source "$here/e2e-servers.sh"
if start_pulse "$work/pulse"; then
    natural_ends=()
    for n in 1 2 3; do
        mkdir "$work/natural-$n"
        (cd "$work/natural-$n" && python3 "$here/pty_run.py" --timeout 240 \
            --transcript "$work/natural-$n.out" -- "$vorn" >"$work/natural-$n.result") &
        natural_ends+=($!)
    done

    mkdir "$work/device"
    on_terminal device "$work/device" --press "Playing 0:03" q -- "$vorn"
    check_ended "device, q" "exit 0"
    positions=$(texts device '^Playing [0-9]:[0-9.]+ / 2:23.1  intro +L [#.]{12} R [#.]{12}  q quits$' |
        sed -E 's/^Playing ([0-9]):([0-9.]+).*/\1 \2/' | awk '{ print $1 * 60 + $2 }' | uniq)
    if [ "$(echo "$positions" | wc -l)" -ge 5 ] && [ "$(echo "$positions" | sort -n)" == "$positions" ]; then
        pass "device: the position moves on ($(echo "$positions" | tr '\n' ' '))"
    else
        fail "device: the position does not move on: $(echo "$positions" | tr '\n' ' ')"
    fi
    texts device 'L #' | grep -q . && pass "device: the meters show what plays" ||
        fail "device: the meters never move"
    check_cleared device

    # The keys: pause at 0:03 (the position holds while paused, and playing goes on from there),
    # resume once the meters have fallen dark, 10 s forward, the gain 1 dB down, q.
    mkdir "$work/keys"
    on_terminal keys "$work/keys" --press "Playing 0:03" ' ' \
        --press "L ............ R ............" ' ' --press "Playing 0:0" l \
        --press "Playing 0:1" - --press "-1 dB" q -- "$vorn"
    check_ended "device, keys" "exit 0"
    grep -q "^Keys: space pause" "$work/keys.out" && pass "keys: the key line is shown" ||
        fail "keys: no key line"
    seconds_of() { sed -E 's/^[A-Za-z]+ +([0-9]):([0-9.]+).*/\1 \2/' | awk '{ print $1 * 60 + $2 }'; }
    paused=$(texts keys '^Paused  [0-9]:[0-9.]+ / 2:23.1' | seconds_of | uniq)
    held=$(texts keys '^Paused  [0-9]:[0-9.]+ / 2:23.1' | wc -l)
    if [ -n "$paused" ] && awk -v a="$(echo "$paused" | head -1)" -v b="$(echo "$paused" | tail -1)" \
        'BEGIN { exit !(b - a <= 2.5) }' && [ "$held" -ge 2 ]; then
        pass "keys: paused, the position holds at $(echo "$paused" | tail -1)s ($held draws)"
    else
        fail "keys: the position while paused: $(echo "$paused" | tr '\n' ' ')"
    fi
    # Positions in the order drawn, paused or playing: one step of 9 to 11 s is the seek, and
    # no other step goes back or jumps.
    steps=$(texts keys '^(Playing|Paused ) [0-9]:[0-9.]+ / 2:23.1' | seconds_of |
        awk 'NR > 1 { print $1 - last } { last = $1 }')
    jumps=$(echo "$steps" | awk '$1 >= 9 && $1 <= 11' | wc -l)
    odd=$(echo "$steps" | awk '$1 < 0 || ($1 > 1 && ($1 < 9 || $1 > 11))' | wc -l)
    check_equal "keys: one seek of 10 s" "$jumps" 1
    check_equal "keys: no other jump, nothing back" "$odd" 0
    texts keys '  -1 dB$' | grep -q . && pass "keys: the gain shows -1 dB" ||
        fail "keys: the gain never shows"

    mkdir "$work/interrupted"
    on_terminal interrupted "$work/interrupted" --press "Playing 0:01" '\x03' -- "$vorn"
    check_ended "device, Ctrl-C" "signal 2"

    for n in 1 2 3; do
        wait "${natural_ends[$((n - 1))]}" || fail "natural end $n: did not end"
        mapfile -t result <"$work/natural-$n.result"
        check_equal "device, natural end $n: ended with" "${result[0]:-}" "exit 0"
        check_equal "device, natural end $n: terminal settings as before" "${result[3]:-}" \
            "${result[2]:-}"
        check_cleared "natural-$n"
        if tr '\r' '\n' <"$work/natural-$n.out" | grep -q '^vorn:'; then
            fail "natural end $n: $(tr '\r' '\n' <"$work/natural-$n.out" | grep '^vorn:')"
        fi
    done
else
    fail "the sound server did not start"
fi
finish
