// Musical vocabulary of the composition: the time grid, note names, chords and the key of
// G minor with the chord progressions the song is built on.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/constants.h"
#include "song/song_sections.h"

namespace Composition {

// ---- Time --------------------------------------------------------------------------------------

inline constexpr int kTempoBpm = Vorn::kSongTempoBpm;
inline constexpr int kTicksPerBeat = static_cast<int>(Vorn::kTicksPerBeat);
inline constexpr int kTicksPerSixteenth = kTicksPerBeat / 4;
inline constexpr int kSixteenthsPerBar = 16;  // 4/4 throughout
inline constexpr int kTicksPerBar = kTicksPerSixteenth * kSixteenthsPerBar;

// The first tick of a sixteenth in a bar; bars count from 1, sixteenths from 0.
constexpr int tickAt(int bar, int sixteenth = 0) {
    return (bar - 1) * kTicksPerBar + sixteenth * kTicksPerSixteenth;
}

constexpr int sixteenths(int count) {
    return count * kTicksPerSixteenth;
}

// ---- Pitch -------------------------------------------------------------------------------------

// Pitch classes.
enum PitchClass {
    C = 0,
    Cs = 1,
    D = 2,
    Eb = 3,
    E = 4,
    F = 5,
    Fs = 6,
    G = 7,
    Ab = 8,
    A = 9,
    Bb = 10,
    B = 11
};

// Note numbers count semitones with A4 = 69 and middle C (C4) = 60.
constexpr int note(int pitchClass, int octave) {
    return (octave + 1) * 12 + pitchClass;
}

// The lowest note of a pitch class at or above a floor.
constexpr int atOrAbove(int pitchClass, int floor) {
    int n = floor;
    while (((n % 12) + 12) % 12 != pitchClass) {
        ++n;
    }
    return n;
}

// Parses a note name like "G4", "Bb3" or "F#5" into a note number.
inline int parseNoteName(const std::string& name) {
    static constexpr std::array<int, 7> kLetterClass = {A, B, C, D, E, F, G};
    if (name.empty() || name[0] < 'A' || name[0] > 'G') {
        std::fprintf(stderr, "compose: bad note name '%s'\n", name.c_str());
        std::exit(1);
    }
    int pitchClass = kLetterClass[static_cast<std::size_t>(name[0] - 'A')];
    std::size_t i = 1;
    if (i < name.size() && name[i] == 'b') {
        --pitchClass;
        ++i;
    } else if (i < name.size() && name[i] == '#') {
        ++pitchClass;
        ++i;
    }
    const int octave = std::atoi(name.c_str() + i);
    return (octave + 1) * 12 + pitchClass;
}

// ---- Harmony -----------------------------------------------------------------------------------

struct Chord {
    const char* name;
    int root;                  // pitch class
    std::array<int, 3> tones;  // pitch classes, root first
};

// Diatonic chords of G minor, with the major dominant (D) of the harmonic minor.
inline constexpr Chord kGm{"Gm", G, {G, Bb, D}};
inline constexpr Chord kCm{"Cm", C, {C, Eb, G}};
inline constexpr Chord kEb{"Eb", Eb, {Eb, G, Bb}};
inline constexpr Chord kBb{"Bb", Bb, {Bb, D, F}};
inline constexpr Chord kF{"F", F, {F, A, C}};
inline constexpr Chord kD{"D", D, {D, Fs, A}};

using Progression = std::vector<Chord>;

// The theme: i - VI - III - VII, then i - VI - iv - V, turning back to the tonic.
inline const Progression kTheme = {kGm, kEb, kBb, kF, kGm, kEb, kCm, kD};
// The breakdown starts away from home and floats before the dominant pulls back.
inline const Progression kFloating = {kEb, kBb, kCm, kGm, kEb, kBb, kCm, kD};
// The outro: the theme with a longer way home, iv - V into the final tonic hit.
inline const Progression kHomeward = {kGm, kEb, kBb, kF, kGm, kEb, kBb, kCm, kD};

// The chord's tones ascending from a floor: count notes, wrapping into higher octaves.
inline std::vector<int> chordTonesFrom(const Chord& chord, int floor, int count) {
    std::vector<int> tones;
    for (int n = floor; static_cast<int>(tones.size()) < count; ++n) {
        const int pitchClass = n % 12;
        for (int tone : chord.tones) {
            if (tone == pitchClass) {
                tones.push_back(n);
            }
        }
    }
    return tones;
}

}  // namespace Composition
