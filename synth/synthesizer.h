// synth/: the mixer (tracks of voices with their effect chains and pans) and the parameter
// blocks that tracks, instruments and effects carry. Includes base/, samples/ and effects/.
//
// The fixed set of 16 tracks, the mixer of the system. Score track j drives track j.
#pragma once

#include <array>
#include <cstdint>

#include "base/constants.h"
#include "synth/track.h"

namespace Vorn {

class Synthesizer {
public:
    Track& track(std::uint32_t index) { return tracks[index]; }
    const Track& track(std::uint32_t index) const { return tracks[index]; }

    // Adds one frame of every track, in track order, into the two sums.
    void render(float& left, float& right) {
        for (Track& t : tracks) {
            t.render(left, right);
        }
    }

private:
    std::array<Track, kTrackCount> tracks;
};

}  // namespace Vorn
