// One track through the block path as the chunk renderer runs it: its voices and per-frame slots
// (beginBlock), its later effects through a batch of its own, its pan into the sums (endBlock).
#pragma once

#include <cstdint>

#include "synth/track.h"
#include "synth/track_batch.h"

namespace Vorn::Testing {

// A block during which nothing changes the parameters of the track or of its effects.
inline void renderBlock(Track& track, std::uint32_t count, float* left, float* right) {
    TrackBatch batch;
    batch.add(track, track.beginBlock(count));
    batch.runEffects(count);
    track.endBlock(count, left, right);
}

// A block with beforeFrame(f) before each frame f, changing at most slots 0 to lastPerFrameSlot.
template <typename BeforeFrame>
void renderBlock(Track& track, std::uint32_t count, float* left, float* right,
                 BeforeFrame&& beforeFrame, std::int32_t lastPerFrameSlot) {
    TrackBatch batch;
    batch.add(track, track.beginBlock(count, beforeFrame, lastPerFrameSlot));
    batch.runEffects(count);
    track.endBlock(count, left, right);
}

}  // namespace Vorn::Testing
