#!/usr/bin/env bash
# End-to-end check of the encoded formats: `vorn -o` into .flac, .ogg, .opus and .mp3, each read
# back through libsndfile (sound_file_check): the FLAC decodes to the WAV's samples exactly, the
# others to the song's length within a codec frame or two, with a spectrum near the WAV's; an
# unknown extension is one line and status 2; a signal over an older FLAC keeps it and the
# shorter new one beside it. These do not wait the 165 s.
# Usage: tests/e2e/e2e-formats.sh [path/to/vorn] [path/to/sound_file_check]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")
check=$(realpath "${2:-$here/../../build/release/tests/e2e/sound_file_check}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$vorn" -q -o song.wav
for name in song.flac song.ogg song.opus song.mp3; do
    if ! "$vorn" -q -o "$name" 2>"$name.err"; then
        fail "$name: exit status $?: $(cat "$name.err")"
        continue
    fi
    check_equal "$name: stderr" "$(cat "$name.err")" ""
    option=""
    if [ "$name" = song.flac ]; then option=--exact; fi
    if "$check" song.wav "$name" $option >"$name.check"; then
        pass "$(head -1 "$name.check")"
    else
        fail "$name: $(cat "$name.check")"
    fi
done
# Nothing is left beside the files.
check_equal "no temporary files" "$(ls | grep -c '\.part$' || true)" 0

# A signal while a FLAC renders over an older file: the older one stays, and the encoding ended
# there is kept beside it, a shorter FLAC that a reader takes.
echo "an older file" >old.flac
"$vorn" -q -o old.flac 2>signal.err &
interrupt_when 'old.flac.*.part' TERM $! signal.status
check_equal "signal: exit status" "$(cat signal.status)" 143
check_equal "signal: the older file is kept" "$(cat old.flac)" "an older file"
if grep -qE "^vorn: interrupted by SIGTERM; the older old.flac is kept, and old.partial.flac is partial: it holds the first [0-9.]+ s$" signal.err &&
    [ "$(wc -l <signal.err)" -eq 1 ]; then
    pass "signal: one line names the partial file"
else
    fail "signal: the message: $(cat signal.err)"
fi
seconds=$(sox --i -D old.partial.flac 2>/dev/null || echo 0)
held=$(sed -nE 's/.*the first ([0-9.]+) s$/\1/p' signal.err)
if awk -v a="$seconds" -v b="${held:-0}" 'BEGIN { exit !(a > 0 && a - b < 0.01 && b - a < 0.01) }'; then
    pass "signal: the partial FLAC holds the ${held}s it says"
else
    fail "signal: the partial FLAC holds ${seconds}s, the message says ${held:-nothing}"
fi
rm -f old.flac old.partial.flac

set +e
"$vorn" -o song.aiff >out 2>err
status=$?
set -e
check_equal "unknown extension: exit status" "$status" 2
check_equal "unknown extension: message" "$(cat err)" \
    "vorn: cannot tell the format of song.aiff from its extension: use .wav, .flac, .ogg, .opus or .mp3; see vorn --help"
check_equal "unknown extension: no file" "$(ls song.aiff* 2>/dev/null | wc -l)" 0

finish
