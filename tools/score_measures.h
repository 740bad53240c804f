// The mix report's measures of what the score plays: pitch medians, how a melody moves and
// breathes, how its bars open, where a motif is stated, velocities, and where the first echo of
// a note lands a semitone from what is sounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/score_format.h"

namespace Vorn {

// The median note of the note-ons of a score track in ticks [first, end); NaN when none.
double medianNote(const Score& score, std::size_t track, std::uint32_t first, std::uint32_t end);
// The tick of a score track's last note-off (0 when it has none).
std::uint32_t lastNoteEnd(const Score& score, std::size_t track);
// Whether a track strikes the same notes at the same places in two passages of length ticks
// starting at firstA and firstB (velocities and lengths aside).
bool playsTheSameNotes(const Score& score, std::size_t track, std::uint32_t firstA,
                       std::uint32_t firstB, std::uint32_t length);

// The notes of a track as struck, each with the tick of its own note-off, in tick order (the
// higher note first within a tick).
struct StruckNote {
    std::uint32_t tick = 0;
    std::uint32_t endTick = 0;
    int note = 0;
    int velocity = 0;
};
std::vector<StruckNote> struckNotes(const Score& score, std::size_t track);

// A track's line as heard: a note struck again at the same pitch class while the line still
// sounds (a repeated strike, a jump to its octave) holds the note on; any other note, or a note
// after a silence, starts a new one. Each note lasts from its first strike to the end of its
// last, and notes that overlap keep their own ends.
std::vector<StruckNote> melodyOf(const Score& score, std::size_t track);

// Of the intervals between successive strikes in [first, end), the share that are a whole
// number of octaves (not unisons); NaN with fewer than two strikes.
double octaveLeapShare(const Score& score, std::size_t track, std::uint32_t first,
                       std::uint32_t end);
// The standard deviation of the velocities of the strikes in [first, end); NaN when none.
double velocitySpread(const Score& score, std::size_t track, std::uint32_t first,
                      std::uint32_t end);

// How the bars of a melody open: a bar's opening is the set of sixteenths in its first half on
// which a note of the line (melodyOf) starts. Over the bars from firstBar to lastBar whose first
// half has a note, the share of all bars that open like the most common one, and how many do.
struct Openings {
    double share = 0.0;
    int bars = 0;
};
Openings sameOpeningShare(const Score& score, std::size_t track, int firstBar, int lastBar,
                          std::uint32_t ticksPerBar);

// The breaths of a melody: for every span of spanBars bars from firstBar to lastBar, the
// longest note (to its end or to the next note's start, whichever comes first) or silence of the
// line that starts in it; the shortest of these, in ticks.
std::uint32_t shortestLongestHold(const Score& score, std::size_t track, int firstBar, int lastBar,
                                  int spanBars, std::uint32_t ticksPerBar);

// A motif: the notes of a line that start in one bar, as ticks from the bar line and pitch
// classes.
struct MotifNote {
    std::uint32_t offset = 0;
    int pitchClass = 0;
    bool operator==(const MotifNote&) const = default;
};
std::vector<MotifNote> motifInBar(const Score& score, std::size_t track, int bar,
                                  std::uint32_t ticksPerBar);

// The velocities of a drum per bar, over the bars of [firstBar, lastBar] in which it plays: the
// fewest distinct velocities of a bar and the smallest standard deviation of a bar.
struct BarVelocities {
    int fewestDistinct = 0;
    double smallestSpread = 0.0;
    int bars = 0;
};
BarVelocities barVelocities(const Score& score, std::size_t track, int firstBar, int lastBar,
                            std::uint32_t ticksPerBar);

// A pitched track as the echo check hears it. A note sounds from its note-on for its length or
// for soundingTicks, whichever is shorter (0: its length), with the pitch classes of
// note + transpose + each of the intervals; an echoing track's note is heard again, once,
// echoTicks after it started.
struct PitchedTrack {
    std::size_t track = 0;
    std::uint32_t soundingTicks = 0;
    int transpose = 0;
    std::vector<int> intervals = {0};
    bool echoes = false;
};
// Of the sixteenths of [first, end) (sixteenthTicks each), the share in which a first echo that
// sounds there lies a semitone (or a semitone and octaves) from a note of any track that sounds
// there.
double echoClashShare(const Score& score, const std::vector<PitchedTrack>& tracks, double echoTicks,
                      std::uint32_t first, std::uint32_t end, std::uint32_t sixteenthTicks);

}  // namespace Vorn
