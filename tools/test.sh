#!/usr/bin/env bash
# Installs what is missing, builds everything (warnings are errors) and runs the whole test
# suite: the unit and golden tests first, then the end-to-end runs side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
ctest --preset release -LE e2e -j"$(nproc)"

# Most end-to-end runs wait the player's full 165 s, mostly asleep, so they all run at once.
e2e_runs=$(ctest --preset release -N -L e2e | grep -c 'Test *#' || true)
if [ "$e2e_runs" -eq 0 ]; then
    exit 0
fi
echo "Running the $e2e_runs end-to-end runs side by side; most wait 165 s by design" \
    "(the player waits for playback to end), so this takes about 3 minutes."
ctest --preset release -L e2e -j"$e2e_runs"
