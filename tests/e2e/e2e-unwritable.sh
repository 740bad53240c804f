#!/usr/bin/env bash
# End-to-end check of `vorn -wav` where vorn_output.wav cannot be created: one line naming the
# file and the reason, exit status 1, no rendering or waiting first, and no file left behind.
# Usage: tests/e2e/e2e-unwritable.sh [path/to/vorn]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-common.sh"
vorn=$(realpath "${1:-$here/../../build/release/vorn}")

work=$(mktemp -d)
trap 'umount "$work/readonly-fs" 2>/dev/null || true; chmod -R u+w "$work"; rm -rf "$work"' EXIT

# check_refused CASE FOLDER REASON
check_refused() {
    local dir="$work/result-$1"
    mkdir "$dir"
    (cd "$2" && run_timed "$dir" "$vorn" -wav)
    check_equal "$1: exit status" "$(cat "$dir/status")" 1
    check_file_is "$1: standard output" "$dir/stdout" \
        <(printf 'Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n')
    check_file_is "$1: standard error" "$dir/stderr" \
        <(printf 'vorn: cannot create vorn_output.wav: %s\n' "$3")
    check_equal "$1: no temporary file left" "$(compgen -G "$2/vorn_output.wav.*" || true)" ""
    if awk -v s="$(cat "$dir/seconds")" 'BEGIN { exit !(s < 60) }'; then
        pass "$1: ended at once ($(cat "$dir/seconds")s)"
    else
        fail "$1: took $(cat "$dir/seconds")s"
    fi
}

mkdir -p "$work/taken/vorn_output.wav"
check_refused "a folder of that name" "$work/taken" "Is a directory"
# Permissions do not stop root.
if [ "$(id -u)" -ne 0 ]; then
    mkdir "$work/readonly"
    chmod a-w "$work/readonly"
    check_refused "a read-only folder" "$work/readonly" "Permission denied"
fi
# A read-only file system stops root too; mounting one needs root.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/readonly-fs"
    mount -t tmpfs -o size=1m,ro tmpfs "$work/readonly-fs"
    check_refused "a read-only file system" "$work/readonly-fs" "Read-only file system"
else
    echo "skipped: the read-only file system case mounts a tmpfs, which needs root"
fi
finish
