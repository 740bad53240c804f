// The render loop of one song: at the start of each tick it dispatches the score events that
// have fallen due, then renders the tick's frames into one interleaved stereo block. The player
// hands each block to the output stage; tests and benchmarks keep the blocks in memory.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "player/score.h"
#include "player/track_split.h"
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
    // Optional: holdsStill(t, first, last) is true when apply sets the same values for every
    // frame from first to last; applying it once for first then does the same as frame by
    // frame, and the track renders the block as if nothing automated it.
    std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)> holdsStill;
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
    // Frames of the whole run: the song and its tail.
    std::uint64_t totalFrames() const { return std::uint64_t{totalTicks} * framesPerTick_; }

    // Dispatches the events due at the next tick and renders its frames into block, which
    // holds 2 * framesPerTick() floats. False, with nothing rendered, once the song and its
    // tail have ended.
    bool renderTick(float* block);

    // For tests: on two threads, the boundary of each chunk (by its index) comes from here
    // instead of the timings, so that tracks change threads where a test wants them to. Set it
    // before the first tick.
    std::function<std::uint32_t(std::uint32_t)> splitSchedule;

private:
    void dispatchDueEvents();
    // One score track's share: its events due at tick, not yet dispatched.
    void dispatchDueEvents(std::uint32_t scoreTrack, std::uint32_t tick);
    void dispatch(std::size_t trackIndex, const ScoreEvent& event);
    void renderFrames(float* block);
    void renderTrackByTrack(float* block);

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
    // ahead, its events dispatched at each tick's start, and adds its frames to the chunk's
    // running sums; the ticks are then served one by one.
    void renderChunk();
    // Tracks [first, end) through the chunk's ticks. If timed, what each track took goes to
    // trackNanoseconds (see kTimedTickInterval).
    void renderTracks(std::uint32_t first, std::uint32_t end, std::uint32_t start,
                      std::uint32_t ticks, bool timed);
    // Frames [first, first + frames) of a tick, at most kMaxBlockFrames, for count tracks, added
    // to the tick's sums.
    void renderBlock(const std::array<std::uint32_t, kTrackCount>& tracks, std::uint32_t count,
                     std::uint32_t tick, float* sums, std::uint32_t first, std::uint32_t frames,
                     TrackBatch& batch, std::int64_t* costNanoseconds);
    // A tick's running sums: the left ones of its frames, then the right ones. Chunks take turns
    // through the slots: one on one thread, kPipelineChunks on two.
    float* sumsOf(std::uint32_t tick) {
        const std::size_t slot = tick / kChunkTicks % sumSlots;
        return &frameSums[(slot * kChunkTicks + tick % kChunkTicks) * 2 * framesPerTick_];
    }

    std::vector<float> frameSums;
    std::uint32_t sumSlots = 1;
    std::uint32_t chunkStart = 0;  // the chunk's first tick
    std::uint32_t chunkTicks = 0;  // ticks the chunk holds

    // On two threads the tracks are split in track order (see TrackSplit): the worker renders
    // the tracks before the boundary up to kPipelineChunks chunks ahead, each chunk into a slot
    // of sums of its own, with the boundary it chose for it; this thread then adds the rest.
    // Counters hand the chunks over: the worker has produced a chunk once its counter passes it,
    // and this thread has consumed it once all its ticks are served.
    void workerLoop();
    // The boundary for a chunk: the schedule's if one is set, else the split's.
    std::uint32_t planBoundary(std::uint32_t chunk);
    // Waits until value reaches target; false when the loop is stopping instead.
    bool waitFor(const std::atomic<std::uint32_t>& value, std::uint32_t target) const;

    static constexpr std::uint32_t kPipelineChunks = 3;
    // Every this many ticks, the tracks are timed for the split.
    static constexpr std::uint32_t kTimedTickInterval = 4;

    bool twoThreads = false;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint32_t> produced{0};
    std::atomic<std::uint32_t> consumed{0};
    std::array<std::uint32_t, kPipelineChunks> boundaries{};  // per pipeline slot
    // Timings for the split: each track's last chunk from whichever thread rendered it, and this
    // thread's busy time per chunk (all but its waits for the worker).
    TrackSplit split;  // the worker's
    std::array<std::atomic<std::int64_t>, kTrackCount> trackNanoseconds{};
    std::atomic<std::int64_t> callerNanoseconds{0};
    std::chrono::steady_clock::time_point callerChunkBegan{};
    std::int64_t callerWaitNanoseconds = 0;
};

}  // namespace Vorn
