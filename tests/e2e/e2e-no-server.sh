#!/usr/bin/env bash
# End-to-end check of vorn with no sound server to reach: one line on stderr saying there is no
# audio device and why, the usual console output, the wait until 165 s and exit status 0; and,
# first, too little memory for the device buffer: one line and exit status 1.
# Usage: tests/e2e/e2e-no-server.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

# A machine with a sound card of its own always has a device; there is nothing to check.
if compgen -G "/dev/snd/pcmC*p" >/dev/null; then
    echo "skipped: this machine has a sound card"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/xdg" "$work/home" "$work/run"
echo "autospawn = no" >"$work/client.conf"
export XDG_RUNTIME_DIR="$work/xdg" HOME="$work/home" PULSE_CLIENTCONFIG="$work/client.conf"
export PULSE_SERVER="unix:$work/xdg/no-server-here" JACK_NO_START_SERVER=1

# Too little memory for the device buffer (the song's 50 MB): one line and exit status 1 at once,
# not an abort.
mkdir "$work/small"
(cd "$work/run" && ulimit -v 30000 && run_timed "$work/small" "$vorn")
check_equal "little memory: exit status" "$(cat "$work/small/status")" 1
check_equal "little memory: lines on stderr" "$(wc -l <"$work/small/stderr")" 1
if grep -q '^vorn: \(cannot allocate the audio buffer\|out of memory\)' "$work/small/stderr"; then
    pass "little memory: $(cat "$work/small/stderr")"
else
    fail "little memory: unexpected stderr: $(cat "$work/small/stderr")"
fi

(cd "$work/run" && run_timed "$work" "$vorn")
check_equal "exit status" "$(cat "$work/status")" 0
check_file_is "standard output" "$work/stdout" <(expected_stdout)
check_equal "lines on stderr" "$(wc -l <"$work/stderr")" 1
if grep -q '^vorn: no audio device, playing nothing: .\+' "$work/stderr"; then
    pass "warning: $(cat "$work/stderr")"
else
    fail "unexpected stderr: $(cat "$work/stderr")"
fi
check_waited "vorn" "$work"
finish
