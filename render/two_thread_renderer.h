// The block path on two threads. The tracks are split in track order (see TrackSplit): a worker
// renders the tracks before the boundary up to kPipelineChunks chunks ahead, each chunk into a
// slot of running sums of its own, with the boundary it chose for it; the calling thread adds the
// rest of the tracks to those sums when it reaches the chunk. Two counters hand the chunks over:
// the worker has produced a chunk once its counter passes it, and the calling thread has
// consumed it once all its ticks are served. The boundary moves where the two threads' timings
// say that evens their loads out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "effects/chorus.h"
#include "render/chunk_renderer.h"
#include "render/stopwatch.h"
#include "render/track_split.h"

namespace Vorn {

class TwoThreadRenderer {
public:
    // The synthesizer, cursor and automation must outlive the renderer.
    TwoThreadRenderer(Synthesizer& synthesizer, ScoreCursor& cursor, const Automation& automation,
                      std::uint32_t framesPerTick, std::uint32_t totalTicks);
    // Stops the worker wherever it waits.
    ~TwoThreadRenderer();
    TwoThreadRenderer(const TwoThreadRenderer&) = delete;
    TwoThreadRenderer& operator=(const TwoThreadRenderer&) = delete;

    // The running sums of a tick, complete: its frames' left sums, then their right ones. Ticks
    // are asked for in order from 0, each once.
    const float* tickSums(std::uint32_t tick);

    // For tests: the boundary of each chunk (by its index) comes from here instead of the
    // timings, so that tracks change threads where a test wants them to. Set before tick 0.
    void setSplitSchedule(std::function<std::uint32_t(std::uint32_t)> schedule) {
        splitSchedule = std::move(schedule);
    }

private:
    static constexpr std::uint32_t kPipelineChunks = 3;

    float* chunkSums(std::uint32_t chunk) {
        return &sums[chunk % kPipelineChunks * kChunkTicks * caller.tickSumsSize()];
    }
    std::uint32_t ticksOf(std::uint32_t chunk) const {
        return std::min(kChunkTicks, totalTicks - chunk * kChunkTicks);
    }
    // The calling thread's share of a chunk, once the worker has produced it.
    void renderCallerShare(std::uint32_t chunk);
    void workerLoop();
    // The boundary for a chunk: the schedule's if one is set, else the split's.
    std::uint32_t planBoundary(std::uint32_t chunk);
    // Waits until value reaches target; false when the renderer is stopping instead.
    bool waitFor(const std::atomic<std::uint32_t>& value, std::uint32_t target) const;

    std::uint32_t totalTicks = 0;
    ChunkRenderer caller;
    ChunkRenderer workerRenderer;
    std::vector<float> sums;  // kPipelineChunks slots of a chunk's running sums
    std::function<std::uint32_t(std::uint32_t)> splitSchedule;

    std::thread worker;
    bool alone = false;  // no worker could be started: this thread renders every track
    std::atomic<bool> stopping{false};
    std::atomic<std::uint32_t> produced{0};
    std::atomic<std::uint32_t> consumed{0};
    std::array<std::uint32_t, kPipelineChunks> boundaries{};  // per slot, set with produced
    // Per slot: the sweeps the worker's choruses computed for the chunk, which the caller's
    // choruses, sweeping alike, take instead of computing them again.
    std::array<Effects::ChorusSweepShelf, kPipelineChunks> shelves;

    // Timings for the split: each track's last chunk from whichever thread rendered it, and the
    // calling thread's busy time per chunk (all but its waits for the worker, including what it
    // does with the ticks in between, such as the output stage).
    TrackSplit split;  // the worker's
    std::array<std::atomic<std::int64_t>, kTrackCount> trackNanoseconds{};
    std::atomic<std::int64_t> callerNanoseconds{0};
    Stopwatch sinceCallerChunk;
    std::int64_t callerWaitNanoseconds = 0;
};

}  // namespace Vorn
