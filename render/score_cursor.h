// Where each score track stands in its events: the index of the next one still to dispatch.
// Dispatching hands the events that have fallen due at a tick to the synthesizer's tracks, score
// track j to track j, in record order; score tracks beyond the synthesizer's pass unheard.
#pragma once

#include <cstdint>
#include <vector>

#include "render/score.h"
#include "synth/synthesizer.h"

namespace Vorn {

// The ticks a score renders: while any score track still has events at a tick's start, then the
// tail (kTailTicks, base/constants.h). Events are in tick order, so a track has events left at the
// start of tick T until T passes its last event's tick.
std::uint32_t ticksToRender(const Score& score);

class ScoreCursor {
public:
    // Both must outlive the cursor.
    ScoreCursor(const Score& score, Synthesizer& synthesizer);

    // Every score track's events due at tick, in track order.
    void dispatchDue(std::uint32_t tick);
    // One score track's share. Tracks render their ticks one after the other on the block path,
    // so each dispatches its own events; different score tracks may do so on different threads.
    void dispatchDue(std::uint32_t scoreTrack, std::uint32_t tick);

private:
    const Score& score;
    Synthesizer& synthesizer;
    std::vector<std::uint32_t> cursors;  // per score track
};

}  // namespace Vorn
