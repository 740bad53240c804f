#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   tools/install-deps.sh build   what building and playing need (tools/play.sh)
#   tools/install-deps.sh test    that, and what the tests, benchmarks and format check add,
#                                 the sound servers of the device runs among them (the
#                                 default; tools/test.sh)
#   tools/install-deps.sh ci      that, and clang, which CI builds with as well
#   tools/install-deps.sh cross   the cross builds for Windows and ARM Linux and what runs their
#                                 tests: MinGW-w64, Wine, the aarch64 compiler, qemu-user
#   tools/install-deps.sh compare the General MIDI renderer and bank that
#                                 tools/compare-midi-renderer.sh times the player against (by
#                                 hand, never in CI)
set -euo pipefail

build=(cmake g++ make pkg-config portaudio19-dev libasound2-dev libjack-jackd2-dev libpulse-dev
    libsndfile1-dev)
# GoogleTest and Google Benchmark; the end-to-end runs' private sound server, its recorder,
# sox, which checks the WAV files, and python3, which runs the player on a pseudo-terminal;
# clang-format for the format check.
test=(libgtest-dev libgmock-dev libbenchmark-dev pulseaudio pulseaudio-utils sox python3
    clang-format)
# The other sound systems the device runs play through: PipeWire with its PulseAudio server and
# session manager (which wants a message bus), and JACK. Their recommendations (desktop
# programs) are left out.
sound_servers=(pipewire pipewire-pulse wireplumber dbus-daemon jackd2)
ci=(clang)
# The Windows build (the posix thread model, for std::thread) and Wine to run it; the ARM Linux
# build and qemu to run it; GoogleTest's sources, which both builds compile for their target.
cross=(g++-mingw-w64-x86-64-posix wine wine64 g++-aarch64-linux-gnu qemu-user googletest)
compare=(fluidsynth fluid-soundfont-gm)

case "${1:-test}" in
    build) packages=("${build[@]}") ;;
    test) packages=("${build[@]}" "${test[@]}") ;;
    ci) packages=("${build[@]}" "${test[@]}" "${ci[@]}") ;;
    cross) packages=(cmake make "${cross[@]}") ;;
    compare) packages=("${compare[@]}") ;;
    *)
        echo "usage: $0 [build|test|ci|cross|compare]" >&2
        exit 2
        ;;
esac

with_sound_servers=false
case "${1:-test}" in
    test | ci) with_sound_servers=true ;;
esac

# missing_of PACKAGE...: those not installed.
missing_of() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
missing_servers=()
if $with_sound_servers; then
    mapfile -t missing_servers < <(missing_of "${sound_servers[@]}")
fi
if [ ${#missing[@]} -eq 0 ] && [ ${#missing_servers[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]} ${missing_servers[*]}"
$sudo apt-get update -qq
if [ ${#missing[@]} -ne 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_servers[@]} -ne 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing_servers[@]}"
fi
