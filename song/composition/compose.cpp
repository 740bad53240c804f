// The composition of "Ostrelle": a trance piece in G minor at 140 beats per minute, written as
// sections of patterns per track and an arrangement, and printed as the player's score bytes.
// Usage: vorn_compose OUT.inc [--report]

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "song/composition/music.h"
#include "song/composition/score_figures.h"
#include "song/composition/score_writer.h"

namespace Composition {
namespace {

// ---- The band ----------------------------------------------------------------------------------

// Score track j drives synthesizer track j; these are the voices the song set-up gives them.
enum Track : std::size_t {
    kKick,     // stored kick through a low-pass
    kBoom,     // the kick again, dark and drowned in a huge reverb: the final impact
    kClap,     // stored clap with a room
    kHats,     // stored hats with a room; short notes close them, long notes open them
    kCrash,    // stored crash in a big hall
    kBass,     // square, driven and clamped: the rolling mid bass
    kSub,      // pulse under a 660 Hz low-pass: the sub bass
    kArp,      // saw pluck through chorus, filter, echo and reverb
    kPadLow,   // pad wavetable, low voicing
    kPadHigh,  // pad wavetable, high voicing
    kPluck,    // square pluck that rises out of silence behind its opening filter (bars 17-34)
    kLead,     // pulse pluck lead, faded out over bars 74-77
    kStab,     // stored vocal stab on G through the echo
    kTrackCount
};

using Band = std::array<Part, kTrackCount>;

// Waveform tables sound an octave above their note; these floors keep each line in its register.
constexpr int kSubRoot = 19;   // G0: sounds G1 (49 Hz)
constexpr int kBassRoot = 31;  // G1: sounds G2 (98 Hz)
constexpr int kArpFloor = 55;  // G3: sounds G4
constexpr int kHighArpFloor = 62;
constexpr int kArpCeiling = 86;  // D6: the arpeggio's brightest note, sounding D7
constexpr int kPluckFloor = 55;
constexpr int kPadLowFloor = 55;   // the pad plays at its own pitch: G3 and up
constexpr int kPadHighFloor = 67;  // G4 and up
constexpr int kStabHome = 69;      // the stored stab sounds G at note 69
// The lead's lines are written where they sing; the pulse table sounds an octave above its
// note, so they are played an octave lower to sound where they are written.
constexpr int kLeadTranspose = -12;

// ---- The form ----------------------------------------------------------------------------------

struct Section {
    const char* name;
    int firstBar;
    int bars;
    const Progression* harmony;
    int lastBar() const { return firstBar + bars - 1; }
};

// Bars count from 1; a bar lasts 384 ticks of 196 frames, 1.7067 s. Track 10 opens from bar 17
// to bar 34 and track 11 fades over bars 74 to 77, so the form is built around those moments.
const Section kIntro{"intro", 1, 16, &kTheme};
const Section kBuild{"build", 17, 16, &kTheme};
const Section kMain{"main", 33, 16, &kTheme};
const Section kBreakdown{"breakdown", 49, 8, &kFloating};
const Section kClimax{"climax", 57, 16, &kTheme};
const Section kOutro{"outro", 73, 9, &kHomeward};
const std::array<const Section*, 6> kArrangement = {&kIntro,     &kBuild,  &kMain,
                                                    &kBreakdown, &kClimax, &kOutro};
constexpr int kFinalHitBar = 82;  // one tonic hit, three sixteenths long, ends the song

const Chord& chordOfBar(int bar) {
    for (const Section* section : kArrangement) {
        if (bar >= section->firstBar && bar <= section->lastBar()) {
            const Progression& harmony = *section->harmony;
            return harmony[static_cast<std::size_t>(bar - section->firstBar) % harmony.size()];
        }
    }
    return kGm;  // the final hit
}

// ---- Ways of playing ---------------------------------------------------------------------------

// Every grid below is one bar of sixteenths; a typo in a pattern stops the build.
void requireOneBar(std::string_view grid) {
    if (grid.size() != kSixteenthsPerBar) {
        std::fprintf(stderr, "compose: pattern '%.*s' is not 16 steps\n",
                     static_cast<int>(grid.size()), grid.data());
        std::exit(1);
    }
}

// A drum on the sixteenth grid. 'X' accent, 'x' hit, 'g' ghost, 'o' open (a long note), '-' rest.
struct Drum {
    int pitch = 69;  // the stored sounds play at their recorded pitch on note 69
    int lengthTicks = sixteenths(2);
    int openLengthTicks = sixteenths(2);
    int accent = 120;
    int hit = 100;
    int ghost = 50;
};

void drums(Part& part, int bar, std::string_view grid, const Drum& drum) {
    requireOneBar(grid);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        const int tick = tickAt(bar, s);
        switch (c) {
            case 'X':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.accent);
                break;
            case 'x':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.hit);
                break;
            case 'g':
                part.play(tick, drum.lengthTicks, drum.pitch, drum.ghost);
                break;
            case 'o':
                part.play(tick, drum.openLengthTicks, drum.pitch, drum.hit);
                break;
            default:
                break;
        }
    }
}

// A roll of sixteenths whose pitch and velocity climb: the snare run into a drop.
void roll(Part& part, int bar, int firstSixteenth, int count, int pitchFrom, int pitchTo,
          int velocityFrom, int velocityTo) {
    for (int i = 0; i < count; ++i) {
        const int pitch = pitchFrom + (pitchTo - pitchFrom) * i / std::max(1, count - 1);
        const int velocity =
            velocityFrom + (velocityTo - velocityFrom) * i / std::max(1, count - 1);
        part.play(tickAt(bar, firstSixteenth + i), sixteenths(1), pitch, velocity);
    }
}

// A one-bar bass line on the sixteenth grid: 'r' root, 'o' octave, 'f' fifth above, 'd' fourth
// below; '=' holds the note, '-' rests. Downbeats lean a little harder.
void bassLine(Part& part, int bar, std::string_view grid, int root, int velocity) {
    requireOneBar(grid);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        int pitch = 0;
        switch (c) {
            case 'r':
                pitch = root;
                break;
            case 'o':
                pitch = root + 12;
                break;
            case 'f':
                pitch = root + 7;
                break;
            case 'd':
                pitch = root - 5;
                break;
            default:
                continue;
        }
        int held = 1;
        while (s + held < kSixteenthsPerBar && grid[static_cast<std::size_t>(s + held)] == '=') {
            ++held;
        }
        part.play(tickAt(bar, s), sixteenths(held), pitch, s % 4 == 0 ? velocity + 8 : velocity);
    }
}

// The root of a chord in the octave that starts at a floor (G at the floor itself).
int rootFrom(const Chord& chord, int floor) {
    return atOrAbove(chord.root, floor);
}

// An arpeggio pattern: per sixteenth, the index of a chord tone counted upward from a floor,
// or -1 for a rest.
using ArpShape = std::array<int, kSixteenthsPerBar>;

constexpr ArpShape kRising = {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 4};
constexpr ArpShape kRolling = {0, 2, 1, 3, 2, 4, 3, 5, 0, 2, 1, 3, 2, 4, 3, 1};
constexpr ArpShape kPedal = {0, 3, 1, 3, 2, 3, 1, 3, 0, 3, 1, 3, 2, 4, 5, 3};
constexpr ArpShape kSoaring = {0, 1, 2, 3, 4, 5, 6, 5, 3, 4, 5, 6, 5, 4, 3, 2};
// The same with the last beat left open, at the end of an eight-bar phrase.
constexpr ArpShape kRollingBreath = {0, 2, 1, 3, 2, 4, 3, 5, 0, 2, 1, 3, -1, -1, -1, -1};
constexpr ArpShape kPedalBreath = {0, 3, 1, 3, 2, 3, 1, 3, 0, 3, 1, 3, -1, -1, -1, -1};
constexpr ArpShape kSoaringBreath = {0, 1, 2, 3, 4, 5, 6, 5, 3, 4, 5, 6, -1, -1, -1, -1};
constexpr ArpShape kSparse = {0, -1, 2, -1, 1, -1, 3, -1, 2, -1, 4, -1, 3, -1, 1, -1};

// Seven chord tones from the floor, folded down an octave where they would pass the ceiling.
std::vector<int> arpTones(const Chord& chord, int floor) {
    std::vector<int> tones = chordTonesFrom(chord, floor, 7);
    for (int& t : tones) {
        if (t > kArpCeiling) {
            t -= 12;
        }
    }
    return tones;
}

// Sixteenth arpeggio over the bar's chord; velocity(s) shapes the accents.
template <class VelocityAt>
void arpeggio(Part& part, int bar, const ArpShape& shape, int floor, VelocityAt velocityAt) {
    const std::vector<int> tones = arpTones(chordOfBar(bar), floor);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const int index = shape[static_cast<std::size_t>(s)];
        if (index >= 0) {
            part.play(tickAt(bar, s), sixteenths(1), tones[static_cast<std::size_t>(index)],
                      velocityAt(s));
        }
    }
}

// The arpeggio's pulse: the beat strongest, the off-beat eighth next, the rest lighter.
int pulse(int sixteenth, int base) {
    return sixteenth % 4 == 0 ? base + 14 : sixteenth % 2 == 0 ? base + 4 : base - 6;
}

// A pluck motif in eighth notes (and longer): digits index chord tones from the floor, '='
// holds, '-' rests.
void motif(Part& part, int bar, std::string_view grid, int floor, int velocity) {
    requireOneBar(grid);
    const std::vector<int> tones = chordTonesFrom(chordOfBar(bar), floor, 6);
    for (int s = 0; s < kSixteenthsPerBar; ++s) {
        const char c = grid[static_cast<std::size_t>(s)];
        if (c < '0' || c > '9') {
            continue;
        }
        int held = 1;
        while (s + held < kSixteenthsPerBar && grid[static_cast<std::size_t>(s + held)] == '=') {
            ++held;
        }
        part.play(tickAt(bar, s), sixteenths(held), tones[static_cast<std::size_t>(c - '0')],
                  velocity + (s % 8 == 0 ? 10 : 0));
    }
}

// A pad chord: three tones from the floor, held for the given number of sixteenths.
void padChord(Part& part, int bar, int firstSixteenth, int lengthSixteenths, int floor,
              int velocity) {
    for (int tone : chordTonesFrom(chordOfBar(bar), floor, 3)) {
        part.play(tickAt(bar, firstSixteenth), sixteenths(lengthSixteenths), tone, velocity);
    }
}

// A melody written as note names with lengths in sixteenths ("D5/3 Bb4/3 r/2 ..."), starting at
// the first sixteenth of a bar and running across bar lines, moved by a transposition in
// semitones. Returns the bar after it.
int melody(Part& part, int bar, const std::string& phrase, int transpose, int velocity) {
    std::istringstream words(phrase);
    std::string word;
    int tick = tickAt(bar);
    while (words >> word) {
        const std::size_t slash = word.find('/');
        const std::string name = word.substr(0, slash);
        const int length = sixteenths(std::stoi(word.substr(slash + 1)));
        if (name != "r") {
            const bool onBeat = (tick % kTicksPerBeat) == 0;
            part.play(tick, length, parseNoteName(name) + transpose,
                      onBeat ? velocity + 8 : velocity);
        }
        tick += length;
    }
    if (tick % kTicksPerBar != 0) {
        std::fprintf(stderr, "compose: phrase at bar %d does not fill whole bars\n", bar);
        std::exit(1);
    }
    return tick / kTicksPerBar + 1;
}

// The stab follows the chord root, within a few semitones of its home G.
int stabNoteFor(const Chord& chord) {
    int offset = (chord.root - G + 12) % 12;
    if (offset > 6) {
        offset -= 12;
    }
    return kStabHome + offset;
}

void stab(Part& part, int bar, int sixteenth, int velocity) {
    part.play(tickAt(bar, sixteenth), sixteenths(8), stabNoteFor(chordOfBar(bar)), velocity);
}

// ---- The voices' settings ----------------------------------------------------------------------

const Drum kKickDrum{69, sixteenths(2), sixteenths(2), 90, 84, 64};
const Drum kClapDrum{69, sixteenths(2), sixteenths(2), 62, 56, 34};
// Closed hats last half a sixteenth; open ones ring until the next hit chokes them.
const Drum kHatDrum{69, 12, sixteenths(3), 60, 50, 30};
const Drum kCrashDrum{69, sixteenths(8), sixteenths(8), 92, 84, 60};

// ---- The lead's lines --------------------------------------------------------------------------

// The theme over i - VI - III - VII - i - VI - iv - V.
const std::string kThemeMelody =
    "D5/3 Bb4/3 G4/2 A4/2 Bb4/2 D5/4 "
    "Eb5/3 D5/3 Bb4/2 G4/4 r/4 "
    "F5/3 D5/3 Bb4/2 C5/2 D5/2 F5/4 "
    "A4/3 C5/3 F5/2 Eb5/4 D5/2 C5/2 "
    "D5/3 Bb4/3 G4/2 A4/2 Bb4/2 D5/4 "
    "G5/3 F5/3 Eb5/2 D5/4 Bb4/4 "
    "C5/3 Eb5/3 G5/2 F5/2 Eb5/2 D5/4 "
    "F#5/6 A5/2 F#5/2 D5/2 A4/4";

// The answer: the same opening, then a second half that climbs before settling on the dominant.
const std::string kAnswerMelody =
    "D5/3 Bb4/3 G4/2 A4/2 Bb4/2 D5/4 "
    "Eb5/3 D5/3 Bb4/2 G4/4 r/4 "
    "F5/3 D5/3 Bb4/2 C5/2 D5/2 F5/4 "
    "A4/3 C5/3 F5/2 Eb5/4 D5/2 C5/2 "
    "G5/2 F5/2 D5/2 Bb4/2 D5/4 G5/4 "
    "G5/3 Bb5/3 G5/2 Eb5/4 D5/4 "
    "Eb5/3 D5/3 C5/2 G4/2 C5/2 Eb5/4 "
    "D5/4 F#5/4 A5/6 r/2";

// The climax line: an octave of leaps above the theme, ending on a dominant seventh.
const std::string kSoaringMelody =
    "G5/2 D5/2 Bb5/2 D5/2 A5/2 D5/2 G5/4 "
    "G5/2 Eb5/2 Bb5/2 Eb5/2 G5/4 F5/4 "
    "F5/2 D5/2 Bb5/2 D5/2 A5/2 F5/2 D5/4 "
    "C6/4 A5/4 F5/4 Eb5/4 "
    "Bb5/6 A5/2 G5/4 D5/4 "
    "Eb5/2 G5/2 Bb5/4 G5/4 F5/4 "
    "G5/3 F5/3 Eb5/2 D5/2 C5/2 Eb5/4 "
    "D5/4 F#5/4 A5/4 C6/4";

// The farewell: the theme's first four bars and a long last tonic, fading with the track.
const std::string kFarewellMelody =
    "D5/3 Bb4/3 G4/2 A4/2 Bb4/2 D5/4 "
    "Eb5/3 D5/3 Bb4/2 G4/4 r/4 "
    "F5/3 D5/3 Bb4/2 C5/2 D5/2 F5/4 "
    "A4/3 C5/3 F5/2 Eb5/4 D5/2 C5/2 "
    "G4/16";

// ---- The sections ------------------------------------------------------------------------------

// Intro, bars 1-16: the pad and an arpeggio that fades in from nothing; from bar 9 a half-time
// kick, off-beat hats and a held sub; a clap run into the build.
void intro(Band& band) {
    const Section& s = kIntro;
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 64);
        if (i < 8) {
            // The fade-in: from velocity 1 on the first note to full strength at bar 5, in
            // eighths for four bars before the sixteenths take over.
            arpeggio(band[kArp], bar, i < 4 ? kSparse : kRising, kArpFloor, [&](int step) {
                return i < 4 ? 1 + (i * kSixteenthsPerBar + step) * 95 / 63 : pulse(step, 90);
            });
        } else {
            arpeggio(band[kArp], bar, kRising, kArpFloor, [](int step) { return pulse(step, 90); });
        }
        if (i >= 8) {
            bassLine(band[kSub], bar, "r===============", rootFrom(chordOfBar(bar), kSubRoot), 96);
            drums(band[kHats], bar, "--x---x---x---x-", kHatDrum);
            drums(band[kKick], bar, bar == s.lastBar() ? "x-------x---x-x-" : "x-------x-------",
                  kKickDrum);
        }
    }
    drums(band[kCrash], 9, "X---------------", kCrashDrum);
    roll(band[kClap], 16, 8, 8, 69, 72, 28, 64);
}

// Build, bars 17-32: four to the floor and the rolling bass; the square pluck rises behind its
// filter; the high pad joins at bar 25; the last four bars tighten into a rising clap roll.
void build(Band& band) {
    const Section& s = kBuild;
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 62);
        if (i >= 8) {
            padChord(band[kPadHigh], bar, 0, 16, kPadHighFloor, 58);
        }
        arpeggio(band[kArp], bar, i % 8 == 7 ? kRollingBreath : kRolling, kArpFloor,
                 [](int step) { return pulse(step, 94); });
        motif(band[kPluck], bar,
              i < 8        ? "0===2===1===3==="
              : i % 2 == 0 ? "0=2=1=3=0=2=1=4="
                           : "0=2=1=3=2=1=0===",
              kPluckFloor, 92);
        bassLine(band[kSub], bar, "r===============", rootFrom(chord, kSubRoot), 100);
        bassLine(band[kBass], bar, i < 8 ? "--r---r---r---r-" : "-r-r-rr--r-r-rro",
                 rootFrom(chord, kBassRoot), 96);

        const char* kick = "x---x---x---x---";
        if (i == 7) {
            kick = "x---x---x---x-x-";
        } else if (i == 15) {
            kick = "x---x---x-------";  // the floor drops away before the main part
        }
        drums(band[kKick], bar, kick, kKickDrum);
        drums(band[kHats], bar, i < 8 ? "--x---x---x---x-" : "--x-g-x---x-g-xg", kHatDrum);
        if (i < 12) {
            drums(band[kClap], bar, i == 7 ? "----x-------x-xx" : "----x-------x---", kClapDrum);
        } else if (i < 14) {
            drums(band[kClap], bar, "x---x---x---x---", kClapDrum);
        } else if (i == 14) {
            drums(band[kClap], bar, "x-x-x-x-x-x-x-x-", kClapDrum);
        } else {
            roll(band[kClap], bar, 0, 16, 69, 81, 32, 72);
        }
    }
    drums(band[kCrash], 17, "X---------------", kCrashDrum);
    drums(band[kCrash], 25, "x---------------", kCrashDrum);
}

// Main, bars 33-48: the full groove with open hats; the lead sings the theme and its answer;
// the vocal stab punctuates every other bar; a fill closes every four bars.
void mainPart(Band& band) {
    const Section& s = kMain;
    melody(band[kLead], s.firstBar, kThemeMelody + " " + kAnswerMelody, kLeadTranspose, 96);
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 62);
        padChord(band[kPadHigh], bar, 0, 16, kPadHighFloor, 60);
        arpeggio(band[kArp], bar, i % 8 == 7 ? kPedalBreath : kPedal, kArpFloor,
                 [](int step) { return pulse(step, 98); });
        motif(band[kPluck], bar, i % 2 == 0 ? "0=1=2=0=3=2=1=2=" : "0=1=2=0=3===2===", kPluckFloor,
              96);
        bassLine(band[kSub], bar, "--r=--r=--r=--r=", rootFrom(chord, kSubRoot), 104);
        bassLine(band[kBass], bar, i % 8 == 7 ? "-rrr-rrr-ooo-fff" : "-rr--rr--rr--rro",
                 rootFrom(chord, kBassRoot), 96);

        drums(band[kKick], bar, i % 8 == 7 ? "x---x---x---x-x-" : "x---x---x---x---", kKickDrum);
        drums(band[kHats], bar, "x-o-x-o-x-o-x-ox", kHatDrum);
        const char* clap = "----x-------x---";
        if (i % 8 == 3) {
            clap = "----x-------x--x";
        } else if (i == 7) {
            clap = "----x-------x-xx";
        } else if (i == 15) {
            clap = "----x---x-x-xxxx";
        }
        drums(band[kClap], bar, clap, kClapDrum);
        if (i % 2 == 0) {
            stab(band[kStab], bar, 0, 92);
            stab(band[kStab], bar, 6, 80);
        } else {
            stab(band[kStab], bar, 10, 88);
        }
    }
    drums(band[kCrash], 33, "X---------------", kCrashDrum);
    drums(band[kCrash], 41, "x---------------", kCrashDrum);
}

// Breakdown, bars 49-56: the drums fall away and the harmony floats (VI - III - iv - i ...);
// quarter-note plucks, a held sub, the arpeggio softer; the last two bars build the drop.
void breakdown(Band& band) {
    const Section& s = kBreakdown;
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 66);
        padChord(band[kPadHigh], bar, 0, 16, kPadHighFloor, 62);
        arpeggio(band[kArp], bar, i < 6 ? kSparse : kRising, kArpFloor,
                 [i](int step) { return pulse(step, 70 + 3 * i); });
        motif(band[kPluck], bar, "0===2===1===3===", kPluckFloor, 84);
        bassLine(band[kSub], bar, "r===============", rootFrom(chord, kSubRoot), 90);
        if (i == 4) {
            drums(band[kHats], bar, "g-g-g-g-g-g-g-g-", kHatDrum);
        } else if (i == 5) {
            drums(band[kHats], bar, "gggggggggggggggg", kHatDrum);
        }
        if (i == 6) {
            drums(band[kKick], bar, "x---x---x---x---", kKickDrum);
            drums(band[kClap], bar, "x---x---x---x---", kClapDrum);
            drums(band[kHats], bar, "g-x-g-x-g-x-g-x-", kHatDrum);
            bassLine(band[kBass], bar, "--r---r---r---r-", rootFrom(chord, kBassRoot), 90);
        } else if (i == 7) {
            drums(band[kKick], bar, "x-x-x-x-x-x-----", kKickDrum);
            roll(band[kClap], bar, 0, 16, 69, 84, 28, 72);
            drums(band[kHats], bar, "xxxxxxxxxxxx----", kHatDrum);
            bassLine(band[kBass], bar, "-rrr-rrr-rrr----", rootFrom(chord, kBassRoot), 92);
        }
    }
    drums(band[kCrash], 49, "X---------------", kCrashDrum);
    stab(band[kStab], 49, 0, 96);
}

// Climax, bars 57-72: everything at once; sixteenth hats, the arpeggio an octave of chord tones
// higher up to D6, the soaring lead, stabs on every bar, a fill every four bars.
void climax(Band& band) {
    const Section& s = kClimax;
    melody(band[kLead], s.firstBar, kSoaringMelody + " " + kAnswerMelody, kLeadTranspose, 96);
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 64);
        padChord(band[kPadHigh], bar, 0, 16, kPadHighFloor, 64);
        arpeggio(band[kArp], bar, i % 8 == 7 ? kSoaringBreath : kSoaring, kHighArpFloor,
                 [](int step) { return pulse(step, 100); });
        motif(band[kPluck], bar, i % 2 == 0 ? "0==1==2==0==3=2=" : "0==2==1==3==4=2=", kPluckFloor,
              100);
        bassLine(band[kSub], bar, "--r=--r=--r=--r=", rootFrom(chord, kSubRoot), 108);
        bassLine(band[kBass], bar, i % 4 == 3 ? "-ror-ror-ror-rof" : "-rro-rr--rro-rr-",
                 rootFrom(chord, kBassRoot), 100);

        drums(band[kKick], bar, i == 15 ? "x---x---x---x-x-" : "x---x---x---x---", kKickDrum);
        drums(band[kHats], bar, "X-o-X-oxX-o-X-ox", kHatDrum);
        const char* clap = "----x-------x---";
        if (i % 4 == 3) {
            clap = i % 8 == 7 ? "----x---x-x-xxxx" : "----x-------x-xx";
        }
        drums(band[kClap], bar, clap, kClapDrum);
        stab(band[kStab], bar, i % 2 == 0 ? 0 : 10, i % 2 == 0 ? 86 : 80);
    }
    drums(band[kCrash], 57, "X---------------", kCrashDrum);
    drums(band[kCrash], 65, "x---------------", kCrashDrum);
}

// Outro, bars 73-81: the groove thins out while the lead says farewell and fades (bars 74-77);
// from bar 77 only kick, off-beat hats, sub, the low pad, a sparse arpeggio and quarter-note
// plucks remain, and a last clap run leads to the final hit.
void outro(Band& band) {
    const Section& s = kOutro;
    melody(band[kLead], s.firstBar, kFarewellMelody, kLeadTranspose, 92);
    for (int bar = s.firstBar; bar <= s.lastBar(); ++bar) {
        const int i = bar - s.firstBar;
        const Chord& chord = chordOfBar(bar);
        padChord(band[kPadLow], bar, 0, 16, kPadLowFloor, 60);
        if (i < 4) {
            padChord(band[kPadHigh], bar, 0, 16, kPadHighFloor, 56);
        }
        arpeggio(band[kArp], bar, i < 4 ? kRolling : kSparse, kArpFloor,
                 [i](int step) { return pulse(step, 92 - 3 * i); });
        motif(band[kPluck], bar,
              i >= 4       ? "0===2===1===3==="
              : i % 2 == 0 ? "0=2=1=3=0=2=1=4="
                           : "0=2=1=3=2=1=0===",
              kPluckFloor, 88);
        bassLine(band[kSub], bar, "--r=--r=--r=--r=", rootFrom(chord, kSubRoot), 100);
        if (i < 4) {
            bassLine(band[kBass], bar, "-rr--rr--rr--rr-", rootFrom(chord, kBassRoot), 92);
            drums(band[kClap], bar, "----x-------x---", kClapDrum);
            drums(band[kHats], bar, "x-o-x-o-x-o-x-o-", kHatDrum);
        } else {
            drums(band[kHats], bar, "--x---x---x---x-", kHatDrum);
        }
        // The last bar pushes into the final hit with a ghost pickup.
        drums(band[kKick], bar, i == 8 ? "x---x---x-x-x-xg" : "x---x---x---x---", kKickDrum);
    }
    drums(band[kCrash], 73, "X---------------", kCrashDrum);
    roll(band[kClap], s.lastBar(), 12, 4, 69, 72, 40, 68);
}

// The final hit on the downbeat of bar 82: the tonic from every corner, three sixteenths long.
// The kick gives way to its big brother, the boom, which rings out in its hall.
void finalHit(Band& band) {
    const int tick = tickAt(kFinalHitBar);
    const int length = sixteenths(3);
    band[kBoom].play(tick, length, 57, 56);  // an octave down: the kick becomes a boom
    band[kCrash].play(tick, length, 69, 80);
    band[kStab].play(tick, length, stabNoteFor(kGm), 90);
    band[kSub].play(tick, length, kSubRoot, 96);
    band[kBass].play(tick, length, kBassRoot, 96);
    band[kPluck].play(tick, length, kPluckFloor + 12, 127);  // the last note, left to echo
    band[kArp].play(tick, length, kArpFloor + 12, 110);
    for (int tone : chordTonesFrom(kGm, kPadLowFloor, 3)) {
        band[kPadLow].play(tick, length, tone, 60);
    }
    for (int tone : chordTonesFrom(kGm, kPadHighFloor, 3)) {
        band[kPadHigh].play(tick, length, tone, 58);
    }
}

Band compose() {
    Band band;
    intro(band);
    build(band);
    mainPart(band);
    breakdown(band);
    climax(band);
    outro(band);
    finalHit(band);
    return band;
}

// ---- Checks ------------------------------------------------------------------------------------

// Notes on the plucked tracks (sustain 0) must outlast their decay, or a released voice keeps
// its level and drones until it is reused: 0.08 s, 0.09 s and 0.125 s after a 1 ms attack.
bool plucksOutlastTheirDecay(const Band& band) {
    struct Pluck {
        Track track;
        int minimumTicks;
    };
    constexpr Pluck kPlucks[] = {{kArp, 19}, {kPluck, 21}, {kLead, 29}};
    bool ok = true;
    for (const Pluck& p : kPlucks) {
        for (const Note& n : band[p.track].all()) {
            if (n.lengthTicks < p.minimumTicks) {
                std::fprintf(stderr, "compose: track %zu note at tick %d lasts %d ticks\n",
                             static_cast<std::size_t>(p.track), n.tick, n.lengthTicks);
                ok = false;
            }
        }
    }
    return ok;
}

template <class T>
bool expect(const char* what, T actual, T wanted) {
    if (actual != wanted) {
        std::fprintf(stderr, "compose: %s is %lld, must be %lld\n", what,
                     static_cast<long long>(actual), static_cast<long long>(wanted));
        return false;
    }
    return true;
}

// The figures the player and its tests depend on.
bool hasTheSongsFigures(const ScoreFigures& f) {
    int tracksOfTwo = 0;
    int tracksOfMost = 0;
    int fewest = 1 << 30;
    int most = 0;
    for (int count : f.eventsPerTrack) {
        tracksOfTwo += count == 2 ? 1 : 0;
        tracksOfMost += count == 2306 ? 1 : 0;
        fewest = std::min(fewest, count);
        most = std::max(most, count);
    }
    bool ok = true;
    ok &= expect("the byte count", f.byteCount, std::size_t{34440});
    ok &= expect("the track count", f.trackCount, 13);
    ok &= expect("the tempo", f.tempo, kTempoBpm);
    ok &= expect("the note-on count", f.noteOns, 3820);
    ok &= expect("the note-off count", f.noteOffs, 3820);
    ok &= expect("the fewest events on a track", fewest, 2);
    ok &= expect("the most events on a track", most, 2306);
    ok &= expect("the tracks with 2 events", tracksOfTwo, 1);
    ok &= expect("the tracks with 2306 events", tracksOfMost, 1);
    ok &= expect("the lowest note", f.lowestNote, 19);
    ok &= expect("the highest note", f.highestNote, 86);
    ok &= expect("the lowest velocity", f.lowestVelocity, 1);
    ok &= expect("the highest velocity", f.highestVelocity, 127);
    ok &= expect("the last tick", f.lastTick, 31176);
    // The player renders every tick up to the last event and a tail of 1024 more, 196 frames
    // each (2,646,000 / (140 * 96), truncated).
    const int framesPerTick = 2646000 / (f.tempo * kTicksPerBeat);
    ok &= expect("the frames rendered", (f.lastTick + 1 + 1024) * framesPerTick, 6311396);
    ok &= expect("the most notes sounding on a track", std::min(f.mostNotesSounding, 4), 3);
    ok &= expect("well-formed", f.wellFormed, true);
    ok &= expect("every note ends", f.everyNoteEnds, true);
    ok &= expect("no note struck while it sounds", f.noRetrigger, true);
    ok &= expect("note-offs before note-ons", f.offsBeforeOns, true);
    return ok;
}

void report(const Band& band, const ScoreFigures& f) {
    for (const Section* section : kArrangement) {
        std::printf("bars %2d-%2d %-9s", section->firstBar, section->lastBar(), section->name);
        for (const Chord& chord : *section->harmony) {
            std::printf(" %s", chord.name);
        }
        std::printf("\n");
    }
    static constexpr const char* kNames[] = {"kick",  "boom", "clap", "hats",   "crash",
                                             "bass",  "sub",  "arp",  "pad lo", "pad hi",
                                             "pluck", "lead", "stab"};
    for (std::size_t t = 0; t < kTrackCount; ++t) {
        std::printf("track %2zu %-6s %4zu notes %4d events\n", t, kNames[t], band[t].size(),
                    f.eventsPerTrack[t]);
    }
    std::printf("bytes %zu, notes %d, notes %d..%d, velocities %d..%d, last tick %d, poly %d\n",
                f.byteCount, f.noteOns, f.lowestNote, f.highestNote, f.lowestVelocity,
                f.highestVelocity, f.lastTick, f.mostNotesSounding);
}

bool writeInclude(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "compose: cannot write %s\n", path);
        return false;
    }
    std::fprintf(out, "// Generated by song/composition/compose.cpp at build time; do not edit.\n");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%u,%s", bytes[i], i % 24 == 23 ? "\n" : "");
    }
    std::fprintf(out, "\n");
    return std::fclose(out) == 0;
}

}  // namespace
}  // namespace Composition

int main(int argc, char** argv) {
    using namespace Composition;
    if (argc < 2) {
        std::fprintf(stderr, "usage: compose OUT.inc [--report]\n");
        return 2;
    }
    const Band band = compose();
    const std::vector<std::uint8_t> bytes = ScoreWriter(kTempoBpm).write(band);
    const ScoreFigures figures = measure(bytes);
    if (argc > 2 && std::string(argv[2]) == "--report") {
        report(band, figures);
    }
    if (!plucksOutlastTheirDecay(band) || !hasTheSongsFigures(figures)) {
        return 1;
    }
    return writeInclude(argv[1], bytes) ? 0 : 1;
}
