#!/usr/bin/env bash
# End-to-end check of the encoded formats: `vorn -o` into .flac, .ogg, .opus and .mp3, each read
# back through libsndfile (sound_file_check): the FLAC decodes to the WAV's samples exactly, the
# others to the song's length within a codec frame or two, with a spectrum near the WAV's; an
# unknown extension is one line and status 2. These do not wait the 165 s.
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

set +e
"$vorn" -o song.aiff >out 2>err
status=$?
set -e
check_equal "unknown extension: exit status" "$status" 2
check_equal "unknown extension: message" "$(cat err)" \
    "vorn: cannot tell the format of song.aiff from its extension: use .wav, .flac, .ogg, .opus or .mp3; see vorn --help"
check_equal "unknown extension: no file" "$(ls song.aiff* 2>/dev/null | wc -l)" 0

finish
