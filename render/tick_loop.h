// render/: the render engine, from start-up to each tick's block, on one thread or two:
// computation and threads, no I/O. Includes song/ down, and platform/'s waits.
//
// The render loop of one song, tick by tick: at the start of each tick the score events that
// have fallen due reach the tracks, then the tick's frames are rendered into one interleaved
// stereo block. The player hands each block to the output stage; tests and benchmarks keep the
// blocks in memory. Two render paths give the same bits (the golden test holds them to the same
// checksums): the plain one, frame by frame, is the reference; the block path renders chunks of
// ticks track by track, on one thread or two, chosen once when the loop is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render/chunk_renderer.h"
#include "render/score.h"
#include "render/score_cursor.h"
#include "render/two_thread_renderer.h"
#include "song/automation.h"
#include "synth/synthesizer.h"

namespace Vorn {

enum class RenderPath { Plain, Block };

class TickLoop {
public:
    // threads: 1 or 2, for the block path. The score, synthesizer and automation must outlive
    // the loop.
    TickLoop(const Score& score, Synthesizer& synthesizer, const Automation& automation,
             RenderPath path = RenderPath::Block, std::uint32_t threads = 1);

    std::uint32_t framesPerTick() const { return framesPerTick_; }
    // The tick the next call renders.
    std::uint32_t tick() const { return tick_; }
    bool finished() const { return tick_ >= totalTicks; }
    // Frames of the whole run: the song and its tail.
    std::uint64_t totalFrames() const { return std::uint64_t{totalTicks} * framesPerTick_; }

    // Dispatches the events due at the next tick and renders its frames into block, which
    // holds 2 * framesPerTick() floats. False, with nothing rendered, once the song and its
    // tail have ended.
    bool renderTick(float* block);

    // For tests, on two threads: see TwoThreadRenderer::setSplitSchedule.
    void setSplitSchedule(std::function<std::uint32_t(std::uint32_t)> schedule);

private:
    // The reference order: frame by frame, the automation and then every track in turn.
    void renderPlainTick(float* block);
    // The block path's running sums of the next tick, complete.
    const float* blockTickSums();

    Synthesizer& synthesizer;
    const Automation& automation;
    std::uint32_t framesPerTick_ = 0;
    std::uint32_t totalTicks = 0;
    std::uint32_t tick_ = 0;
    // The plain path's frames rendered so far: what the automation follows. The block path counts
    // each block's frames from the tick.
    std::uint32_t sampleCount = 0;
    ScoreCursor cursor;

    // One of the block path's two forms, or neither on the plain path.
    std::unique_ptr<ChunkRenderer> oneThread;
    std::vector<float> chunkSums;  // one thread: the running sums of the chunk under way
    std::unique_ptr<TwoThreadRenderer> twoThreads;
};

}  // namespace Vorn
