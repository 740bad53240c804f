#!/usr/bin/env bash
# Installs what building and playing need, builds the player in the repository and runs it in
# the folder this script was called from, so `tools/play.sh -wav` writes vorn_output.wav there.
# Arguments go to the player (try --help). Only the player writes to standard output; the
# set-up and the build report on standard error.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
{
    "$repo/tools/install-deps.sh" build
    (cd "$repo" && cmake --preset play >/dev/null && cmake --build --preset play -j"$(nproc)")
} >&2
exec "$repo/build/play/vorn" "$@"
