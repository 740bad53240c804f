/*
 * Turns a Score's raw note-on and note-off events into measures of what a track plays. struckNotes
 * pairs each note-on with its note-off and sorts the strikes. melodyOf folds those strikes into a
 * single heard line, and the bar-based measures work on that line. The tick-window measures filter
 * strikes with struckIn or read events directly. Windows are half-open [first, end), and bar n
 * starts at (n − 1) · ticksPerBar. Where there is nothing to measure, the result is NaN or 0.
 */
#include "tools/score_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace Vorn {

namespace {

// Marks "nothing to measure". Callers must test for it with std::isnan, because NaN compares
// unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Folds negative notes into 0..11 as well. For example, −1 % 12 is −1, then (−1 + 12) % 12 gives
// 11.
int pitchClassOf(int note) {
    return ((note % 12) + 12) % 12;
}

// Population standard deviation: it divides by n, not n − 1. For {60, 64}, the mean is 62 and the
// squares sum to 8, so the result is sqrt(8 / 2) = 2.
double standardDeviation(const std::vector<int>& values) {
    if (values.empty()) {
        return kNaN;
    }
    double mean = 0.0;
    for (int v : values) {
        mean += v;
    }
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (int v : values) {
        squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / static_cast<double>(values.size()));
}

// Selects by strike tick only, so a note struck before first is left out even if it still sounds
// inside the window. The result keeps struckNotes' order.
std::vector<StruckNote> struckIn(const Score& score, std::size_t track, std::uint32_t first,
                                 std::uint32_t end) {
    std::vector<StruckNote> notes;
    for (const StruckNote& n : struckNotes(score, track)) {
        if (n.tick >= first && n.tick < end) {
            notes.push_back(n);
        }
    }
    return notes;
}

}  // namespace

// Reads raw note-ons rather than paired strikes. An even count averages the middle two notes: {60,
// 62, 64, 67} gives 63.
double medianNote(const Score& score, std::size_t track, std::uint32_t first, std::uint32_t end) {
    std::vector<int> notes;
    for (const ScoreEvent& e : score.tracks.at(track)) {
        if (e.type == ScoreEvent::kNoteOn && e.tick >= first && e.tick < end) {
            notes.push_back(e.note);
        }
    }
    if (notes.empty()) {
        return kNaN;
    }
    std::sort(notes.begin(), notes.end());
    const std::size_t middle = notes.size() / 2;
    return notes.size() % 2 == 1 ? notes[middle] : 0.5 * (notes[middle - 1] + notes[middle]);
}

// Takes the maximum over every note-off, so the events need not be in tick order.
std::uint32_t lastNoteEnd(const Score& score, std::size_t track) {
    std::uint32_t last = 0;
    for (const ScoreEvent& e : score.tracks.at(track)) {
        if (e.type == ScoreEvent::kNoteOff) {
            last = std::max(last, e.tick);
        }
    }
    return last;
}

// Each passage becomes a sorted list of (offset, note). Same-tick notes in a different event order
// still match, but a doubled strike in one passage only makes them differ.
bool playsTheSameNotes(const Score& score, std::size_t track, std::uint32_t firstA,
                       std::uint32_t firstB, std::uint32_t length) {
    auto notesFrom = [&](std::uint32_t first) {
        std::vector<std::tuple<std::uint32_t, int>> notes;
        for (const ScoreEvent& e : score.tracks.at(track)) {
            if (e.type == ScoreEvent::kNoteOn && e.tick >= first && e.tick < first + length) {
                notes.emplace_back(e.tick - first, e.note);
            }
        }
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    return notesFrom(firstA) == notesFrom(firstB);
}

// sounding maps a note to the index of its latest unmatched strike. A second note-on of a sounding
// note replaces that entry, so the earlier strike keeps endTick == tick. So does a strike that
// never gets a note-off. A note-off with no pending strike is ignored. The stable sort orders by
// tick, with the higher note first at each tick through the negated note. Equal keys keep their
// event order.
std::vector<StruckNote> struckNotes(const Score& score, std::size_t track) {
    std::vector<StruckNote> notes;
    std::map<int, std::size_t> sounding;  // note -> its strike in notes
    for (const ScoreEvent& e : score.tracks.at(track)) {
        if (e.type == ScoreEvent::kNoteOn) {
            sounding[e.note] = notes.size();
            notes.push_back({e.tick, e.tick, e.note, e.velocity});
        } else if (e.type == ScoreEvent::kNoteOff) {
            const auto it = sounding.find(e.note);
            if (it != sounding.end()) {
                notes[it->second].endTick = e.tick;
                sounding.erase(it);
            }
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const StruckNote& a, const StruckNote& b) {
        return std::tuple(a.tick, -a.note) < std::tuple(b.tick, -b.note);
    });
    return notes;
}

// soundsUntil covers every strike seen, including ones merged or dropped. Because the higher note
// of a tick comes first, a later note at the same tick is dropped unless it shares the pitch
// class, which merges it. That keeps a chord's top note. For example, C4 at 0 ending 96 and then
// C5 at 48 ending 144 become one note from 0 to 144.
std::vector<StruckNote> melodyOf(const Score& score, std::size_t track) {
    std::vector<StruckNote> line;
    std::uint32_t soundsUntil = 0;  // the end of every strike so far
    for (const StruckNote& n : struckNotes(score, track)) {
        const bool heldOn = !line.empty() && n.tick < soundsUntil &&
                            pitchClassOf(n.note) == pitchClassOf(line.back().note);
        if (heldOn) {
            line.back().endTick = std::max(line.back().endTick, n.endTick);
        } else if (line.empty() || n.tick > line.back().tick) {
            line.push_back(n);
        }
        soundsUntil = std::max(soundsUntil, n.endTick);
    }
    return line;
}

// Compares neighbours in struckNotes order, so the notes of a chord count as intervals too. Notes
// 48, 60, 60, 72 give intervals 12, 0 and 12, a share of 2 / 3.
double octaveLeapShare(const Score& score, std::size_t track, std::uint32_t first,
                       std::uint32_t end) {
    const std::vector<StruckNote> notes = struckIn(score, track, first, end);
    if (notes.size() < 2) {
        return kNaN;
    }
    int octaves = 0;
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const int interval = std::abs(notes[i].note - notes[i - 1].note);
        octaves += interval != 0 && interval % 12 == 0 ? 1 : 0;
    }
    return static_cast<double>(octaves) / static_cast<double>(notes.size() - 1);
}

// An empty window passes an empty list, which standardDeviation turns into NaN.
double velocitySpread(const Score& score, std::size_t track, std::uint32_t first,
                      std::uint32_t end) {
    std::vector<int> velocities;
    for (const StruckNote& n : struckIn(score, track, first, end)) {
        velocities.push_back(n.velocity);
    }
    return standardDeviation(velocities);
}

// With 384 ticks per bar, a sixteenth is 24 ticks and the first half is offsets 0 to 191. Line
// notes arrive in tick order, so equal sets also compare equal as vectors. The share divides by
// every bar in the range, while most counts only bars that had an opening. If 5 of 8 bars open
// alike, the result is {0.625, 5}.
Openings sameOpeningShare(const Score& score, std::size_t track, int firstBar, int lastBar,
                          std::uint32_t ticksPerBar) {
    const std::uint32_t sixteenthTicks = ticksPerBar / 16;
    // Each bar's set of starting sixteenths in its first half.
    std::map<int, std::vector<std::uint32_t>> byBar;
    for (const StruckNote& n : melodyOf(score, track)) {
        const int bar = static_cast<int>(n.tick / ticksPerBar) + 1;
        const std::uint32_t offset = n.tick % ticksPerBar;
        if (bar >= firstBar && bar <= lastBar && offset < ticksPerBar / 2) {
            byBar[bar].push_back(offset / sixteenthTicks);
        }
    }
    std::map<std::vector<std::uint32_t>, int> openings;
    for (const auto& [bar, sixteenths] : byBar) {
        ++openings[sixteenths];
    }
    int most = 0;
    for (const auto& [opening, count] : openings) {
        most = std::max(most, count);
    }
    return {static_cast<double>(most) / static_cast<double>(lastBar - firstBar + 1), most};
}

// holds records a silence before each line note that starts after everything so far has ended.
// Each note's length is cut at the next line note's start, and a final silence runs to the end of
// lastBar. The window starts at each bar while spanBars bars still fit: with bar 3, span 2 and 384
// ticks per bar, it covers [768, 1536). A window in which no hold starts scores 0. If no window
// fits, the result is 0.
std::uint32_t shortestLongestHold(const Score& score, std::size_t track, int firstBar, int lastBar,
                                  int spanBars, std::uint32_t ticksPerBar) {
    // The line's notes and silences as (start, length).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> holds;
    const std::vector<StruckNote> line = melodyOf(score, track);
    std::uint32_t soundsUntil = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i].tick > soundsUntil) {
            holds.emplace_back(soundsUntil, line[i].tick - soundsUntil);
        }
        const std::uint32_t next =
            i + 1 < line.size() ? line[i + 1].tick : std::numeric_limits<std::uint32_t>::max();
        holds.emplace_back(line[i].tick, std::min(line[i].endTick, next) - line[i].tick);
        soundsUntil = std::max(soundsUntil, line[i].endTick);
    }
    // After the line's last note, silence to the end of the last span.
    const std::uint32_t lastEnd = static_cast<std::uint32_t>(lastBar) * ticksPerBar;
    if (lastEnd > soundsUntil) {
        holds.emplace_back(soundsUntil, lastEnd - soundsUntil);
    }
    std::uint32_t shortest = std::numeric_limits<std::uint32_t>::max();
    for (int bar = firstBar; bar + spanBars - 1 <= lastBar; ++bar) {
        const std::uint32_t first = static_cast<std::uint32_t>(bar - 1) * ticksPerBar;
        const std::uint32_t end = first + static_cast<std::uint32_t>(spanBars) * ticksPerBar;
        std::uint32_t longest = 0;
        for (const auto& [start, length] : holds) {
            if (start >= first && start < end) {
                longest = std::max(longest, length);
            }
        }
        shortest = std::min(shortest, longest);
    }
    return shortest == std::numeric_limits<std::uint32_t>::max() ? 0 : shortest;
}

// Bars are numbered from 1. Offsets are ticks from the bar line, and notes come in line order.
std::vector<MotifNote> motifInBar(const Score& score, std::size_t track, int bar,
                                  std::uint32_t ticksPerBar) {
    const std::uint32_t first = static_cast<std::uint32_t>(bar - 1) * ticksPerBar;
    std::vector<MotifNote> motif;
    for (const StruckNote& n : melodyOf(score, track)) {
        if (n.tick >= first && n.tick < first + ticksPerBar) {
            motif.push_back({n.tick - first, pitchClassOf(n.note)});
        }
    }
    return motif;
}

// Counts every strike, not the melody line. Bars without strikes are absent from byBar and so
// never count as zero. If no bar plays, all fields stay 0. The spread is taken before sorting, and
// unique on the sorted list counts distinct values: {100, 100, 80} gives 2.
BarVelocities barVelocities(const Score& score, std::size_t track, int firstBar, int lastBar,
                            std::uint32_t ticksPerBar) {
    std::map<int, std::vector<int>> byBar;
    for (const StruckNote& n : struckNotes(score, track)) {
        const int bar = static_cast<int>(n.tick / ticksPerBar) + 1;
        if (bar >= firstBar && bar <= lastBar) {
            byBar[bar].push_back(n.velocity);
        }
    }
    BarVelocities result;
    if (byBar.empty()) {
        return result;
    }
    result.fewestDistinct = std::numeric_limits<int>::max();
    result.smallestSpread = std::numeric_limits<double>::infinity();
    for (auto& [bar, velocities] : byBar) {
        result.smallestSpread = std::min(result.smallestSpread, standardDeviation(velocities));
        std::sort(velocities.begin(), velocities.end());
        const auto distinct =
            std::unique(velocities.begin(), velocities.end()) - velocities.begin();
        result.fewestDistinct = std::min(result.fewestDistinct, static_cast<int>(distinct));
    }
    result.bars = static_cast<int>(byBar.size());
    return result;
}

// slots rounds down, so a trailing partial sixteenth is ignored. Each set is a 12-bit mask with
// one bit per pitch class.
double echoClashShare(const Score& score, const std::vector<PitchedTrack>& tracks, double echoTicks,
                      std::uint32_t first, std::uint32_t end, std::uint32_t sixteenthTicks) {
    const std::size_t slots = (end - first) / sixteenthTicks;
    if (slots == 0) {
        return kNaN;
    }
    // Per sixteenth, the pitch classes sounding and those of first echoes, as bit sets.
    std::vector<unsigned> sounding(slots, 0);
    std::vector<unsigned> echoes(slots, 0);
    // The sixteenths that [from, to) overlaps.
    auto mark = [&](std::vector<unsigned>& sets, double from, double to, unsigned classes) {
        // The first slot is clamped to 0, so a note that starts before first marks from slot 0.
        // The loop marks every slot whose start lies before to, which covers any slot the span
        // touches. A span ending at or before first marks nothing.
        const double firstSlot = std::max(0.0, std::floor((from - first) / sixteenthTicks));
        for (auto s = static_cast<std::size_t>(firstSlot);
             s < slots && first + static_cast<double>(s * sixteenthTicks) < to; ++s) {
            sets[s] |= classes;
        }
    };
    for (const PitchedTrack& t : tracks) {
        for (const StruckNote& n : struckNotes(score, t.track)) {
            std::uint32_t length = n.endTick - n.tick;
            if (t.soundingTicks != 0) {
                length = std::min(length, t.soundingTicks);
            }
            unsigned classes = 0;
            for (int interval : t.intervals) {
                // Each strike becomes a chord of classes: note + transpose + each interval, one
                // bit each.
                classes |= 1u << pitchClassOf(n.note + t.transpose + interval);
            }
            mark(sounding, n.tick, n.tick + length, classes);
            // Only echoing tracks add to echoes, but every track, including the echoing one, adds
            // to sounding.
            if (t.echoes) {
                mark(echoes, n.tick + echoTicks, n.tick + echoTicks + length, classes);
            }
        }
    }
    std::size_t clashes = 0;
    for (std::size_t s = 0; s < slots; ++s) {
        // A semitone either way: the sounding classes turned by one step up and down.
        const unsigned near =
            ((sounding[s] << 1) | (sounding[s] >> 11) | (sounding[s] >> 1) | (sounding[s] << 11)) &
            0xfffu;
        // The rotation wraps within 12 bits: class 11 shifted left is masked off and comes back as
        // bit 0 via the right shift by 11. For sounding C (bit 0), near is C# and B. An echo in
        // unison with a sounding note is not a clash.
        clashes += (echoes[s] & near) != 0 ? 1 : 0;
    }
    return static_cast<double>(clashes) / static_cast<double>(slots);
}

}  // namespace Vorn
