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
#include "player/track_balancer.h"
#include "synth/synthesizer.h"
#include "synth/track_batch.h"

namespace Vorn {

// The loop ends this many ticks after the last tick on which score events remained.
inline constexpr std::uint16_t kTailTicks = 1024;

// How far the track-by-track path renders ahead, in ticks: long enough that handing the tracks
// to the threads costs little and each track's state stays in one core's cache for a while;
// short enough that the first block is out within a few milliseconds.
inline constexpr std::uint32_t kChunkTicks = 16;

// Plain: every track's frame-by-frame render, the reference. Fast: the optimised paths, which
// give the same bits (the golden test holds both to the same checksums).
enum class RenderPath { Plain, Fast };

// The automation split by track, so that tracks can render a tick one after the other: for a
// frame, apply(synthesizer, t, sampleCount) for every track t whose bit is set in tracks does
// exactly what the whole automation does, since each call touches only track t's objects. What
// it sets depends on its arguments alone, so it may run more than once for a frame.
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
    // One score track's share: its events due at tick, not yet dispatched.
    void dispatchDueEvents(std::uint32_t scoreTrack, std::uint32_t tick);
    void dispatch(std::size_t trackIndex, const ScoreEvent& event);
    void renderFrames(float* block);
    void renderTrackByTrack(float* block);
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

    // Track by track, a chunk of ticks at a time: each track renders up to kChunkTicks ticks
    // ahead, its events dispatched at each tick's start; the ticks are then served one by one,
    // their tracks' contributions added in track order.
    void renderChunk();
    void shareOutTracks();
    void assignTracks(std::uint32_t thread);
    void renderTracks(std::uint32_t thread);
    // Frames [first, first + frames) of a tick, at most kMaxBlockFrames, for count tracks.
    void renderBlock(const std::array<std::uint32_t, kTrackCount>& tracks, std::uint32_t count,
                     std::uint32_t tick, std::uint32_t chunkTick, std::uint32_t first,
                     std::uint32_t frames, TrackBatch& batch, std::int64_t* costNanoseconds);
    void sumTick(std::uint32_t chunkTick, float* block) const;
    // sumTick for the chunk's ticks [first, end) into chunkBlocks.
    void sumTicks(std::uint32_t first, std::uint32_t end);
    double* contributionsOf(std::uint32_t t, std::uint32_t chunkTick) {
        return &contributions[(std::size_t{t} * kChunkTicks + chunkTick) * 2 * framesPerTick_];
    }
    const double* contributionsOf(std::uint32_t t, std::uint32_t chunkTick) const {
        return &contributions[(std::size_t{t} * kChunkTicks + chunkTick) * 2 * framesPerTick_];
    }

    // Per track and tick of the chunk: the left contributions of the tick's frames, then the
    // right ones.
    std::vector<double> contributions;
    std::uint32_t chunkStart = 0;  // the chunk's first tick
    std::uint32_t chunkTicks = 0;  // ticks the chunk holds

    // Each thread's tracks for the chunk, shared out by what they cost lately.
    TrackBalancer balancer;
    std::array<std::array<std::uint32_t, kTrackCount>, TrackBalancer::kThreads> threadTracks{};
    std::array<std::uint32_t, TrackBalancer::kThreads> threadTrackCount{};
    std::array<std::array<std::int64_t, kTrackCount>, TrackBalancer::kThreads> threadNanoseconds{};
    // Tracks either thread renders, whichever comes to them first (see renderTracks).
    std::array<std::uint32_t, kTrackCount> floatingTracks{};
    std::array<std::int64_t, kTrackCount> floatingNanoseconds{};  // each one's last chunk
    std::uint32_t floatingCount = 0;
    std::atomic<std::uint32_t> nextFloating{0};
    // Every this many ticks, the tracks are timed for the balancer.
    static constexpr std::uint32_t kTimedTickInterval = 4;

    // The second thread takes jobs alongside this one.
    std::thread worker;
    std::atomic<std::uint32_t> started{0};   // chunks handed to the worker
    std::atomic<std::uint32_t> rendered{0};  // tracks' renders finished, two per chunk
    std::atomic<std::uint32_t> done{0};      // chunks the worker has finished
    // With two threads, the chunk's blocks as both threads summed them.
    std::vector<float> chunkBlocks;
    std::atomic<bool> stopping{false};
};

}  // namespace Vorn
