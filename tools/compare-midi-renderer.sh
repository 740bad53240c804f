#!/usr/bin/env bash
# Times the player's whole-song render against a General MIDI renderer (FluidSynth with the
# General MIDI bank of Debian's fluid-soundfont-gm, its reverb and chorus on) playing the song's
# own notes (vorn --midi), in alternating runs in one period: wall and processor time of each
# whole process, medians, and their ratios. Run by hand on an idle machine, never in CI:
#   tools/install-deps.sh compare && cmake --build --preset release --target vorn
#   tools/compare-midi-renderer.sh [runs] [path to vorn]
set -euo pipefail

runs=${1:-7}
vorn=${2:-build/release/vorn}
bank=/usr/share/sounds/sf2/FluidR3_GM.sf2

for needed in "$vorn" "$bank"; do
    if [ ! -e "$needed" ]; then
        echo "compare-midi-renderer: $needed is missing (build vorn; tools/install-deps.sh compare)" >&2
        exit 1
    fi
done
if ! command -v fluidsynth >/dev/null; then
    echo "compare-midi-renderer: fluidsynth is missing (tools/install-deps.sh compare)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vorn" --midi "$work/song.mid"

# Wall, user and system seconds of one run, from GNU time's format.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

: >"$work/vorn"
: >"$work/fluidsynth"
for ((i = 0; i < runs; i++)); do
    timed "$vorn" -q -o "$work/vorn.wav" >>"$work/vorn"
    timed fluidsynth -ni -q -r 44100 -R 1 -C 1 -F "$work/fluidsynth.wav" "$bank" \
        "$work/song.mid" >>"$work/fluidsynth"
done

# Median of wall time and of processor time (user + system) for one program's runs.
medians() {
    awk '{ print $1, $2 + $3 }' "$1" | sort -n -k1,1 | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }'
    awk '{ print $2 + $3 }' "$1" | sort -n | awk '{ c[NR] = $1 } END { print c[int((NR + 1) / 2)] }'
}
read -r -d '' vwall vcpu < <(medians "$work/vorn"; printf '\0') || true
read -r -d '' fwall fcpu < <(medians "$work/fluidsynth"; printf '\0') || true
# The song's length from the WAV file: 16-bit stereo at 44,100 Hz after a 44-byte header.
seconds=$(awk -v bytes="$(stat -c %s "$work/vorn.wav")" 'BEGIN { print (bytes - 44) / 4 / 44100 }')

echo "runs: $runs each, alternating; medians of whole processes"
printf '%-12s wall %6.3f s  cpu %6.3f s\n' vorn "$vwall" "$vcpu" fluidsynth "$fwall" "$fcpu"
awk -v vw="$vwall" -v vc="$vcpu" -v fw="$fwall" -v fc="$fcpu" -v s="$seconds" 'BEGIN {
    printf "vorn / fluidsynth: wall %.2f, cpu %.2f\n", vw / fw, vc / fc
    printf "real time: vorn %.0fx, fluidsynth %.0fx (song of %.1f s)\n", s / vw, s / fw, s
}'
