// Reads score bytes back as the player will and measures what the rest of the program relies
// on: sizes and counts, note and velocity ranges, the last tick, and the playing rules (every
// note ends, no note is struck while it sounds, offs before ons on a tick, three notes at most).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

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
    bool wellFormed = true;     // the bytes parse to exactly their end
    bool everyNoteEnds = true;  // each note-on is later followed by its note-off
    bool noRetrigger = true;    // no note-on for a note that still sounds on its track
    bool offsBeforeOns = true;  // within a tick of a track
};

inline ScoreFigures measure(const std::vector<std::uint8_t>& bytes) {
    ScoreFigures f;
    f.byteCount = bytes.size();
    std::size_t at = 0;
    auto read = [&](int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            if (at >= bytes.size()) {
                f.wellFormed = false;
                return 0u;
            }
            value |= static_cast<std::uint32_t>(bytes[at++]) << (8 * i);
        }
        return value;
    };
    f.trackCount = static_cast<int>(read(4));
    f.tempo = static_cast<int>(read(4));
    for (int t = 0; t < f.trackCount && f.wellFormed; ++t) {
        const int count = static_cast<int>(read(4));
        f.eventsPerTrack.push_back(count);
        std::map<int, int> sounding;  // note -> 1 while it sounds
        int tick = 0;
        int lastOnTick = -1;
        for (int e = 0; e < count && f.wellFormed; ++e) {
            const std::uint32_t type = read(1);
            const int delta = static_cast<int>(read(2));
            const int note = static_cast<int>(read(1));
            tick += delta;
            if (delta > 0) {
                lastOnTick = -1;
            }
            f.lastTick = std::max(f.lastTick, tick);
            f.lowestNote = std::min(f.lowestNote, note);
            f.highestNote = std::max(f.highestNote, note);
            if (type == 1) {
                const int velocity = static_cast<int>(read(1));
                ++f.noteOns;
                f.lowestVelocity = std::min(f.lowestVelocity, velocity);
                f.highestVelocity = std::max(f.highestVelocity, velocity);
                if (sounding[note] != 0) {
                    f.noRetrigger = false;
                }
                sounding[note] = 1;
                lastOnTick = tick;
            } else if (type == 0) {
                ++f.noteOffs;
                if (sounding[note] == 0) {
                    f.everyNoteEnds = false;  // an off without its on
                }
                sounding[note] = 0;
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
    if (at != bytes.size()) {
        f.wellFormed = false;
    }
    return f;
}

}  // namespace Composition
