#!/usr/bin/env bash
# Installs what is missing, builds the release player and runs it (pass -wav to write a file).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target vorn
exec build/release/vorn "$@"
