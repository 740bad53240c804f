#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet, as the Windows build's emulator:
#   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
# The Wine prefix is VORN_WINEPREFIX, or wine-prefix in the folder above the program's build
# tree (found by its CMakeCache.txt), made on first use. Wine's own messages are off, no display
# is used, and no Mono or Gecko installer is offered. The Wine server of the prefix ends by
# itself a few seconds after the last program.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi

if [ -z "${VORN_WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$1")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
        dir=$(dirname "$dir")
    done
    if [ "$dir" = / ]; then
        echo "$0: $1 is not in a build tree; set VORN_WINEPREFIX" >&2
        exit 2
    fi
    VORN_WINEPREFIX=$dir/wine-prefix
fi
export WINEPREFIX=$VORN_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Tests start side by side; one of them makes the prefix while the others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
{
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot --init >/dev/null 2>&1
        wineserver --wait
    fi
} 9>"$WINEPREFIX.lock"

exec wine "$@"
