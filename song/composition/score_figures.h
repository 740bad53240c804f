// Reads score bytes back with the player's own reader and measures what the rest of the program
// relies on: sizes and counts, note and velocity ranges, the last tick, and the playing rules
// (every note ends, no note is struck while it sounds, offs before ons on a tick, three notes at
// most).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "song/score_format.h"

namespace Composition {

struct ScoreFigures {
    std::size_t byteCount = 0;
    int trackCount = 0;
    int tempo = 0;
    int noteOns = 0;
    int noteOffs = 0;
    std::vector<int> eventsPerTrack;
    int lowestNote = 255;
    int highestNote = 0;
    int lowestVelocity = 255;
    int highestVelocity = 0;
    int lastTick = 0;
    int mostNotesSounding = 0;
    bool wellFormed = true;     // the bytes read as a score to exactly their end
    bool everyNoteEnds = true;  // each note-on is later followed by its note-off
    bool noRetrigger = true;    // no note-on for a note that still sounds on its track
    bool offsBeforeOns = true;  // within a tick of a track
};

inline ScoreFigures measure(const std::vector<std::uint8_t>& bytes) {
    ScoreFigures f;
    f.byteCount = bytes.size();
    Vorn::Score score;
    try {
        score = Vorn::loadScore(bytes);
    } catch (const std::invalid_argument&) {
        f.wellFormed = false;
        return f;
    }
    f.wellFormed = Vorn::scoreByteCount(score) == bytes.size();
    f.trackCount = static_cast<int>(score.tracks.size());
    f.tempo = score.tempo;
    for (const std::vector<Vorn::ScoreEvent>& track : score.tracks) {
        f.eventsPerTrack.push_back(static_cast<int>(track.size()));
        std::map<int, int> sounding;  // note -> 1 while it sounds
        std::int64_t lastOnTick = -1;
        for (const Vorn::ScoreEvent& e : track) {
            const int tick = static_cast<int>(e.tick);
            if (tick != lastOnTick) {
                lastOnTick = -1;
            }
            f.lastTick = std::max(f.lastTick, tick);
            f.lowestNote = std::min(f.lowestNote, int{e.note});
            f.highestNote = std::max(f.highestNote, int{e.note});
            if (e.type == Vorn::ScoreEvent::kNoteOn) {
                ++f.noteOns;
                f.lowestVelocity = std::min(f.lowestVelocity, int{e.velocity});
                f.highestVelocity = std::max(f.highestVelocity, int{e.velocity});
                if (sounding[e.note] != 0) {
                    f.noRetrigger = false;
                }
                sounding[e.note] = 1;
                lastOnTick = tick;
            } else if (e.type == Vorn::ScoreEvent::kNoteOff) {
                ++f.noteOffs;
                if (sounding[e.note] == 0) {
                    f.everyNoteEnds = false;  // an off without its on
                }
                sounding[e.note] = 0;
                if (lastOnTick == tick) {
                    f.offsBeforeOns = false;
                }
            } else {
                f.wellFormed = false;
            }
            int now = 0;
            for (const auto& [n, s] : sounding) {
                now += s;
            }
            f.mostNotesSounding = std::max(f.mostNotesSounding, now);
        }
        for (const auto& [n, s] : sounding) {
            if (s != 0) {
                f.everyNoteEnds = false;
            }
        }
    }
    return f;
}

}  // namespace Composition
