// The render loop of one song: at the start of each tick it dispatches the score events that
// have fallen due, then renders the tick's frames into one interleaved stereo block. The player
// hands each block to the output stage; tests and benchmarks keep the blocks in memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "player/score.h"
#include "synth/synthesizer.h"

namespace Vorn {

// The loop ends this many ticks after the last tick on which score events remained.
inline constexpr std::uint16_t kTailTicks = 1024;

// Plain: every track's frame-by-frame render, the reference. Fast: the optimised paths, which
// give the same bits (the golden test holds both to the same checksums).
enum class RenderPath { Plain, Fast };

// The automation split by track, so that tracks can render a tick one after the other: for a
// frame, apply(synthesizer, t, sampleCount) for every track t whose bit is set in tracks does
// exactly what the whole automation does, since each call touches only track t's objects.
struct TrackAutomation {
    std::function<void(Synthesizer&, std::uint32_t, std::uint32_t)> apply;
    std::uint32_t tracks = 0;  // bit t: track t is automated
    // Per track, the last effect slot whose parameters apply changes (-1: none); the track's
    // later slots may then process a tick as one block.
    std::array<std::int8_t, kTrackCount> lastEffectSlot = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                           -1, -1, -1, -1, -1, -1, -1, -1};
};

class TickLoop {
public:
    // Called once per frame before the tracks render it, with the frames rendered so far.
    using Automation = std::function<void(Synthesizer&, std::uint32_t)>;

    // The fast path renders track by track when the automation is also given by track, and
    // then on two threads when threads is 2; otherwise frame by frame on the calling thread.
    TickLoop(const Score& score, Synthesizer& synthesizer, Automation automate,
             RenderPath path = RenderPath::Fast, TrackAutomation byTrack = {},
             std::uint32_t threads = 1);
    ~TickLoop();
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    std::uint32_t framesPerTick() const { return framesPerTick_; }
    // The tick the next call renders.
    std::uint32_t tick() const { return tick_; }
    bool finished() const { return tick_ >= totalTicks; }

    // Dispatches the events due at the next tick and renders its frames into block, which
    // holds 2 * framesPerTick() floats. False, with nothing rendered, once the song and its
    // tail have ended.
    bool renderTick(float* block);

private:
    void dispatchDueEvents();
    void dispatch(std::size_t trackIndex, const ScoreEvent& event);
    void renderFrames(float* block);
    void renderTrackByTrack(float* block);
    // Renders unclaimed tracks from one end of the list toward the other until it meets a track
    // that the other thread has claimed.
    void renderClaimedTracks(bool fromFront);
    void renderTrack(std::uint32_t t);
    void workerLoop();

    const Score& score;
    Synthesizer& synthesizer;
    Automation automate;
    RenderPath path = RenderPath::Fast;
    TrackAutomation byTrack;
    std::uint32_t framesPerTick_ = 0;
    std::uint32_t totalTicks = 0;  // the last tick with events, plus the tail
    std::vector<std::uint32_t> cursors;
    std::uint32_t tick_ = 0;
    std::uint32_t sampleCount = 0;  // frames rendered so far: what the automation follows

    // Track by track: each track's contributions to the frames' sums, left then right, added
    // in track order once every track has rendered the tick.
    std::vector<double> contributions;

    // The second thread: renders tracks from the back while this one renders from the front.
    std::thread worker;
    std::atomic<std::uint32_t> claimed{0};  // bit t: track t is taken for this tick
    std::atomic<std::uint32_t> started{0};  // ticks handed to the worker
    std::atomic<std::uint32_t> done{0};     // ticks the worker has finished
    std::atomic<bool> stopping{false};
};

}  // namespace Vorn
