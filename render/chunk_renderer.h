// The block path on one thread: tracks [first, end) through a chunk of ticks. At each tick's start
// the tracks' due events are dispatched; then, block by block, their voices (with the automation
// frame by frame where it moves), their effects (the filters, and the reverbs, of all of them side
// by side, see TrackBatch) and their pan, which adds each track's frames to the running sums in
// track order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/constants.h"
#include "render/score_cursor.h"
#include "song/automation.h"
#include "synth/synthesizer.h"
#include "synth/track_batch.h"

namespace Vorn {

// How far the block path renders ahead, in ticks: long enough that handing the tracks to the
// threads costs little and each track's state stays in one core's cache for a while; short
// enough that the first block is out within a few milliseconds.
inline constexpr std::uint32_t kChunkTicks = 16;

class ChunkRenderer {
public:
    // All three must outlive the renderer.
    ChunkRenderer(Synthesizer& synthesizer, ScoreCursor& cursor, const Automation& automation,
                  std::uint32_t framesPerTick);

    // Floats of running sums one tick takes: the left sums of its frames, then the right ones.
    std::size_t tickSumsSize() const { return std::size_t{2} * framesPerTick; }

    // Adds tracks [first, end) of ticks [start, start + ticks) to the running sums, tick
    // start + k's at sums + k * tickSumsSize(). When trackNanoseconds is given, each of those
    // tracks' time is written to trackNanoseconds[t], measured on a sample of the ticks and
    // scaled up to all of them.
    void render(std::uint32_t first, std::uint32_t end, std::uint32_t start, std::uint32_t ticks,
                float* sums, std::int64_t* trackNanoseconds = nullptr);

private:
    // Frames [first, first + frames) of a tick, at most kMaxBlockFrames, of tracks [begin, end),
    // added to the tick's sums. costs, if given, receives each track's time on this block.
    void renderBlock(std::uint32_t begin, std::uint32_t end, std::uint32_t tick, float* sums,
                     std::uint32_t first, std::uint32_t frames, std::int64_t* costs);

    // A sample of the ticks is enough for the load balance: one in this many is timed (two clock
    // reads for each track and stage of a timed tick).
    static constexpr std::uint32_t kTimedTickInterval = 8;

    Synthesizer& synthesizer;
    ScoreCursor& cursor;
    const Automation& automation;
    std::uint32_t framesPerTick = 0;
    TrackBatch batch;
};

}  // namespace Vorn
