/*
 * Counts the ticks a score renders and dispatches each score track's due note events. It does this
 * through a per-track index that only moves forward.
 */
#include "render/score_cursor.h"

#include <algorithm>

namespace Vorn {

std::uint32_t ticksToRender(const Score& score) {
    bool anyEvents = false;
    std::uint32_t lastTick = 0;
    for (const std::vector<ScoreEvent>& events : score.tracks) {
        if (!events.empty()) {
            anyEvents = true;
            // The back event holds the track's highest tick, because events are in tick order.
            lastTick = std::max(lastTick, events.back().tick);
        }
    }
    // If the last event falls at tick 99, this gives 100 + kTailTicks; a score with no events gets
    // the tail alone.
    return (anyEvents ? lastTick + 1 : 0) + kTailTicks;
}

ScoreCursor::ScoreCursor(const Score& score, Synthesizer& synthesizer)
    : score(score), synthesizer(synthesizer), cursors(score.tracks.size(), 0) {}

void ScoreCursor::dispatchDue(std::uint32_t tick) {
    for (std::uint32_t j = 0; j < score.tracks.size(); ++j) {
        dispatchDue(j, tick);
    }
}

void ScoreCursor::dispatchDue(std::uint32_t scoreTrack, std::uint32_t tick) {
    if (scoreTrack >= score.tracks.size()) {
        return;
    }
    const std::vector<ScoreEvent>& events = score.tracks[scoreTrack];
    std::uint32_t& cursor = cursors[scoreTrack];
    // cursor is a reference, so the advance persists between calls. Because the test is <=, events
    // from a skipped tick still go out late, and each event goes out once.
    for (; cursor < events.size() && events[cursor].tick <= tick; ++cursor) {
        const ScoreEvent& event = events[cursor];
        // Score tracks beyond the synthesizer still advance their index, so later calls do not
        // rescan them.
        if (scoreTrack >= kTrackCount) {
            continue;
        }
        Track& track = synthesizer.track(scoreTrack);
        // Events of any other type are consumed without effect.
        if (event.type == ScoreEvent::kNoteOn) {
            track.noteOn(event.note, event.velocity);
        } else if (event.type == ScoreEvent::kNoteOff) {
            track.noteOff(event.note);
        }
    }
}

}  // namespace Vorn
