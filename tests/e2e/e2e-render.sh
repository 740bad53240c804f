#!/usr/bin/env bash
# End-to-end check of rendering to a file of one's choice: `vorn -o FILE` and `vorn -o -` into a
# pipe give the bytes of the file `vorn -wav` writes, exit as soon as the file is complete, and
# replace an older file; an uncreatable file is one line and status 1. Links lead to the file
# they name (`-o /dev/stdout >x.wav` writes x.wav), which keeps its mode; a signal leaves an older
# file whole; a legal 250-byte name works; a name is quoted in messages; a memory limit that
# leaves no room for the second render thread renders on one. `--midi` is written the same way.
# Usage: tests/e2e/e2e-render.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
vorn_pid=""
cleanup() {
    if [ -n "$vorn_pid" ]; then kill "$vorn_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

banner() {
    printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n'
}

# check_quick WHAT OUTDIR: the run ended long before the 165 s that playing takes.
check_quick() {
    if awk -v s="$(cat "$2/seconds")" 'BEGIN { exit !(s < 60) }'; then
        pass "$1: ended as soon as the file was complete ($(cat "$2/seconds")s)"
    else
        fail "$1: took $(cat "$2/seconds")s"
    fi
}

# -wav's file, complete when the end message prints; the run is then stopped instead of waited
# for, which leaves the file as it is.
mkdir "$work/wav"
coproc VORN { cd "$work/wav" && exec "$vorn" -wav 2>"$work/wav.err" </dev/null; }
vorn_pid=$VORN_PID
done_line=""
while read -r line <&"${VORN[0]}"; do
    if [ "$line" == "> Done rendering, going to sleep." ]; then
        done_line=$line
        break
    fi
done
kill -TERM "$vorn_pid"
wait "$vorn_pid" 2>/dev/null || true
vorn_pid=""
check_equal "-wav: the end message" "$done_line" "> Done rendering, going to sleep."
reference="$work/wav/vorn_output.wav"
check_equal "-wav: the file is complete" "$(stat -c %s "$reference" 2>/dev/null)" 25245628

# -o FILE, over an older file of that name.
mkdir "$work/file" "$work/file-run"
echo "an older file" >"$work/file/song.wav"
(cd "$work/file" && run_timed "$work/file-run" "$vorn" -o song.wav)
check_equal "-o FILE: exit status" "$(cat "$work/file-run/status")" 0
check_file_is "-o FILE: standard output" "$work/file-run/stdout" \
    <(banner; printf '> Done rendering: 143.1 s of audio written to song.wav\n')
check_file_is "-o FILE: standard error" "$work/file-run/stderr" /dev/null
check_quick "-o FILE" "$work/file-run"
check_file_is "-o FILE: the bytes of -wav's file" "$work/file/song.wav" "$reference"
check_equal "-o FILE: nothing else in the folder" "$(ls "$work/file")" "song.wav"

# -o - into a pipe, which cannot go back to the header: the messages go to standard error.
mkdir "$work/stream-run"
start=$(date +%s.%N)
set +e
"$vorn" -o - 2>"$work/stream-run/stderr" </dev/null | cat >"$work/piped.wav"
echo "${PIPESTATUS[0]}" >"$work/stream-run/status"
set -e
awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.1f\n", a - b }' \
    >"$work/stream-run/seconds"
check_equal "-o -: exit status" "$(cat "$work/stream-run/status")" 0
check_file_is "-o -: standard error" "$work/stream-run/stderr" \
    <(banner; printf '> Done rendering: 143.1 s of audio written to standard output\n')
check_quick "-o -" "$work/stream-run"
check_file_is "-o -: the bytes of -wav's file" "$work/piped.wav" "$reference"

# A file that cannot be created: told at once, before rendering. A name with a newline is
# quoted as the system's tools quote it, and the message stays one line.
mkdir "$work/missing-run"
run_timed "$work/missing-run" "$vorn" --render "$work/no/such/folder.wav"
check_equal "uncreatable: exit status" "$(cat "$work/missing-run/status")" 1
check_file_is "uncreatable: standard error" "$work/missing-run/stderr" \
    <(printf 'vorn: cannot create %s: No such file or directory\n' "$work/no/such/folder.wav")
check_quick "uncreatable" "$work/missing-run"
mkdir "$work/odd-run"
run_timed "$work/odd-run" "$vorn" -o "$work/no"$'\n'"such/song.wav"
check_file_is "a name with a newline: standard error" "$work/odd-run/stderr" \
    <(printf "vorn: cannot create '%s/no'\$'\\\\n''such/song.wav': No such file or directory\\n" "$work")

# Through links: the file a link names is replaced, with its mode, and the link stays; the
# system's /dev/stdout, a link to the process's standard output, leads to the file the shell
# opened (as root, too, where a file made beside the link would replace /dev/stdout).
mkdir -p "$work/links/real" "$work/links-run"
echo "an older file" >"$work/links/real/song.wav"
chmod 640 "$work/links/real/song.wav"
ln -s real/song.wav "$work/links/link.wav"
(cd "$work/links" && run_timed "$work/links-run" "$vorn" -q -o link.wav)
check_equal "a link: exit status" "$(cat "$work/links-run/status")" 0
check_file_is "a link: the file it names has the bytes" "$work/links/real/song.wav" "$reference"
check_equal "a link: it stays" "$(readlink "$work/links/link.wav")" real/song.wav
check_equal "a link: the mode stays" "$(stat -c %a "$work/links/real/song.wav")" 640
check_equal "a link: nothing else" "$(ls -A "$work/links" "$work/links/real" | tr '\n' ' ')" \
    "$work/links: link.wav real  $work/links/real: song.wav "
(cd "$work/links" && "$vorn" -q -o /dev/stdout >stdout.wav)
check_file_is "/dev/stdout: the file the shell opened has the bytes" "$work/links/stdout.wav" "$reference"
check_equal "/dev/stdout: it is still a link" "$(stat -c %F /dev/stdout)" "symbolic link"

# A name as long as a folder holds: the temporary name beside it is no longer.
long=$(printf 'x%.0s' $(seq 246)).wav
mkdir "$work/long" "$work/long-run"
(cd "$work/long" && run_timed "$work/long-run" "$vorn" -q -o "$long")
check_equal "a 250-byte name: exit status" "$(cat "$work/long-run/status")" 0
check_file_is "a 250-byte name: the bytes" "$work/long/$long" "$reference"

# A signal while rendering over an older file: the older file stays whole, the partial one is
# beside it under a name of its own, and the message names both.
mkdir "$work/signal" "$work/signal-run"
echo "an older file" >"$work/signal/song.wav"
(cd "$work/signal" && exec "$vorn" -q -o song.wav 2>"$work/signal-run/stderr") &
vorn_pid=$!
interrupt_when "$work/signal/song.wav.*.part" TERM "$vorn_pid" "$work/signal-run/status"
vorn_pid=""
check_equal "SIGTERM over an older file: exit status" "$(cat "$work/signal-run/status")" 143
check_equal "SIGTERM over an older file: it is whole" "$(cat "$work/signal/song.wav")" "an older file"
frames=$((($(stat -c %s "$work/signal/song.partial.wav") - 44) / 4))
check_equal "SIGTERM over an older file: the partial file's header" \
    "$(le32 "$work/signal/song.partial.wav" 40)" $((frames * 4))
check_file_is "SIGTERM over an older file: standard error" "$work/signal-run/stderr" \
    <(awk -v n="$frames" 'BEGIN { printf "vorn: interrupted by SIGTERM; the older song.wav is kept, and song.partial.wav is partial: it holds the first %.2f s (%d frames)\n", n / 44100, n }')
check_equal "SIGTERM over an older file: nothing else" "$(ls -A "$work/signal" | tr '\n' ' ')" \
    "song.partial.wav song.wav "

# Memory limits from a little over what the song needs (here about 23.5 MB with the sound file
# library and its dependencies mapped; the sound server's client library is loaded only to play)
# upwards: the same bits, nothing left behind, and more room never makes a run fail that less
# room let through.
for limit in 25000 26000 28000 32000 40000; do
    mkdir "$work/memory-$limit" "$work/memory-$limit-run"
    (cd "$work/memory-$limit" && ulimit -v "$limit" &&
        run_timed "$work/memory-$limit-run" "$vorn" -q -o song.wav)
    check_equal "ulimit -v $limit: exit status" "$(cat "$work/memory-$limit-run/status")" 0
    check_file_is "ulimit -v $limit: standard error" "$work/memory-$limit-run/stderr" /dev/null
    check_file_is "ulimit -v $limit: the bytes" "$work/memory-$limit/song.wav" "$reference"
    check_equal "ulimit -v $limit: nothing else" "$(ls -A "$work/memory-$limit")" song.wav
done
# Too little for the song at all, though enough to start: one line, status 1, nothing left
# behind.
mkdir "$work/memory-16000" "$work/memory-16000-run"
(cd "$work/memory-16000" && ulimit -v 16000 &&
    run_timed "$work/memory-16000-run" "$vorn" -q -o song.wav)
check_equal "ulimit -v 16000: exit status" "$(cat "$work/memory-16000-run/status")" 1
check_file_is "ulimit -v 16000: standard error" "$work/memory-16000-run/stderr" \
    <(echo "vorn: out of memory")
check_equal "ulimit -v 16000: nothing left" "$(ls -A "$work/memory-16000")" ""

# --midi as a WAV file is written: a file size limit is one line and status 1, not a silent
# death, and the older file stays whole; through a link the file it names is replaced.
mkdir "$work/midi" "$work/midi-run"
echo "an older file" >"$work/midi/song.mid"
ln -s song.mid "$work/midi/link.mid"
(cd "$work/midi" && ulimit -f 8 && run_timed "$work/midi-run" "$vorn" --midi link.mid)
check_equal "--midi, a file size limit: exit status" "$(cat "$work/midi-run/status")" 1
check_file_is "--midi, a file size limit: standard error" "$work/midi-run/stderr" \
    <(printf 'vorn: cannot write link.mid: File too large\n')
check_equal "--midi, a file size limit: the older file" "$(cat "$work/midi/song.mid")" "an older file"
(cd "$work/midi" && run_timed "$work/midi-run" "$vorn" --midi link.mid)
check_equal "--midi through a link: exit status" "$(cat "$work/midi-run/status")" 0
check_equal "--midi through a link: a MIDI file" "$(head -c 4 "$work/midi/song.mid")" MThd
check_equal "--midi through a link: it stays" "$(readlink "$work/midi/link.mid")" song.mid
check_equal "--midi: nothing else" "$(ls -A "$work/midi" | tr '\n' ' ')" "link.mid song.mid "
finish
