// Several tracks' blocks between Track::beginBlock and Track::endBlock: runs each track's
// remaining effects in slot order, taking the effects of one class that run side by side
// (filters, reverbs) together across tracks, so that their chains of dependent steps overlap.
#pragma once

#include <array>
#include <cstdint>

#include "base/constants.h"
#include "effects/effect.h"
#include "synth/track.h"

namespace Vorn {

class TrackBatch {
public:
    // A track whose block has begun; slots from firstSlot on are still to run. At most
    // kTrackCount tracks, each once.
    void add(Track& track, std::uint32_t firstSlot);
    // Runs every added track's remaining effects over count samples of its block, then forgets
    // the tracks. Each track's effects run in slot order and every block stays with its track,
    // so each track gets the bits it would get alone. costNanoseconds[i], if given, receives
    // the time spent on the i-th added track, a side-by-side run shared evenly among its tracks.
    void runEffects(std::uint32_t count, std::int64_t* costNanoseconds = nullptr);

private:
    // Runs the track's effects that run alone, up to its next one that runs side by side.
    void runAlone(std::uint32_t entry, std::uint32_t count);
    // The effect the entry waits on, side by side with others; null when it is done.
    Effect* waitingEffect(std::uint32_t entry);

    struct Entry {
        Track* track = nullptr;
        std::uint32_t nextSlot = 0;
    };
    std::array<Entry, kTrackCount> entries{};
    std::uint32_t size = 0;
};

}  // namespace Vorn
