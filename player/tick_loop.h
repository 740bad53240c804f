// The render loop of one song: at the start of each tick it dispatches the score events that
// have fallen due, then renders the tick's frames into one interleaved stereo block. The player
// hands each block to the output stage; tests and benchmarks keep the blocks in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "player/score.h"
#include "synth/synthesizer.h"

namespace Vorn {

// The loop ends this many ticks after the last tick on which score events remained.
inline constexpr std::uint16_t kTailTicks = 1024;

// Plain: every track's frame-by-frame render, the reference. Fast: the optimised paths, which
// give the same bits (the golden test holds both to the same checksums).
enum class RenderPath { Plain, Fast };

class TickLoop {
public:
    // Called once per frame before the tracks render it, with the frames rendered so far.
    using Automation = std::function<void(Synthesizer&, std::uint32_t)>;

    TickLoop(const Score& score, Synthesizer& synthesizer, Automation automate,
             RenderPath path = RenderPath::Fast);

    std::uint32_t framesPerTick() const { return framesPerTick_; }
    // The tick the next call renders.
    std::uint32_t tick() const { return tick_; }
    bool finished() const { return finished_; }

    // Dispatches the events due at the next tick and renders its frames into block, which
    // holds 2 * framesPerTick() floats. False, with nothing rendered, once the song and its
    // tail have ended.
    bool renderTick(float* block);

private:
    bool dispatchDueEvents();
    void dispatch(std::size_t trackIndex, const ScoreEvent& event);
    void renderFrames(float* block);

    const Score& score;
    Synthesizer& synthesizer;
    Automation automate;
    RenderPath path = RenderPath::Fast;
    std::uint32_t framesPerTick_ = 0;
    std::vector<std::uint32_t> cursors;
    std::uint32_t tick_ = 0;
    std::uint32_t sampleCount = 0;  // frames rendered so far: what the automation follows
    std::uint16_t tailTicks = kTailTicks;
    bool finished_ = false;
};

}  // namespace Vorn
