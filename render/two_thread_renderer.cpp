#include "render/two_thread_renderer.h"

#include <algorithm>
#include <system_error>

#include "base/spin_pause.h"
#include "platform/address_wait.h"

namespace Vorn {

namespace {

// Waits until value differs from seen: looks a few times (the other core may be about to
// answer), then sleeps in the kernel. A long spin would only burn the processor's time: the
// worker runs up to kPipelineChunks chunks ahead, so a thread woken a little late delays the other
// only when the pipeline has run dry.
void waitForChange(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
    // A few microseconds at most.
    for (int spin = 0; spin < 256; ++spin) {
        if (value.load(std::memory_order_acquire) != seen) {
            return;
        }
        spinPause();
    }
    while (value.load(std::memory_order_acquire) == seen) {
        sleepWhileEqual(value, seen);
    }
}

}  // namespace

TwoThreadRenderer::TwoThreadRenderer(Synthesizer& synthesizer, ScoreCursor& cursor,
                                     const Automation& automation, std::uint32_t framesPerTick,
                                     std::uint32_t totalTicks)
    : totalTicks(totalTicks),
      caller(synthesizer, cursor, automation, framesPerTick),
      workerRenderer(synthesizer, cursor, automation, framesPerTick),
      sums(std::size_t{kPipelineChunks} * kChunkTicks * caller.tickSumsSize(), 0.0f) {}

TwoThreadRenderer::~TwoThreadRenderer() {
    if (worker.joinable()) {
        // Wakes the worker wherever it waits; it sees stopping before the counter.
        stopping.store(true, std::memory_order_release);
        consumed.fetch_add(1, std::memory_order_release);
        wakeSleepers(consumed);
        worker.join();
    }
}

const float* TwoThreadRenderer::tickSums(std::uint32_t tick) {
    const std::uint32_t chunk = tick / kChunkTicks;
    const std::uint32_t k = tick % kChunkTicks;
    if (k == 0) {
        renderCallerShare(chunk);
    }
    return chunkSums(chunk) + k * caller.tickSumsSize();
}

void TwoThreadRenderer::renderCallerShare(std::uint32_t chunk) {
    if (chunk == 0) {
        try {
            worker = std::thread([this] { workerLoop(); });
        } catch (const std::system_error&) {
            // The system cannot start a second thread (a memory limit leaves no room for its
            // stack): this one renders every track, into the same sums in the same track order,
            // which gives the bits of the two threads.
            alone = true;
        }
    }
    if (alone) {
        float* chunkStart = chunkSums(chunk);
        std::fill(chunkStart, chunkStart + std::size_t{kChunkTicks} * caller.tickSumsSize(), 0.0f);
        caller.render(0, kTrackCount, chunk * kChunkTicks, ticksOf(chunk), chunkStart);
        return;
    }
    if (chunk > 0) {
        // Since the last chunk began: its tracks and whatever the caller did with its ticks (the
        // output stage), less the wait.
        callerNanoseconds.store(sinceCallerChunk.nanoseconds() - callerWaitNanoseconds,
                                std::memory_order_relaxed);
        // Every tick of the chunks before has been served and copied out: their slots may be
        // refilled, and their tracks taken over.
        consumed.store(chunk, std::memory_order_release);
        wakeSleepers(consumed);
    }
    sinceCallerChunk.restart();

    // This thread's tracks add to the sums of the worker's.
    const Stopwatch wait;
    waitFor(produced, chunk + 1);
    callerWaitNanoseconds = wait.nanoseconds();
    const std::uint32_t boundary = boundaries[chunk % kPipelineChunks];

    std::array<std::int64_t, kTrackCount> times{};
    {
        // The sweeps the worker's choruses left for this chunk.
        const Effects::ChorusSweepShelf::Use shelf(shelves[chunk % kPipelineChunks], false);
        caller.render(boundary, kTrackCount, chunk * kChunkTicks, ticksOf(chunk), chunkSums(chunk),
                      times.data());
    }
    for (std::uint32_t t = boundary; t < kTrackCount; ++t) {
        trackNanoseconds[t].store(times[t], std::memory_order_relaxed);
    }
}

void TwoThreadRenderer::workerLoop() {
    std::uint32_t boundary = split.boundary();
    std::int64_t busyNanoseconds = 0;  // the last chunk's, waits left out
    for (std::uint32_t chunk = 0; chunk * kChunkTicks < totalTicks; ++chunk) {
        // The chunk's slot of sums is free once the caller has consumed the chunk before it there.
        if (chunk >= kPipelineChunks && !waitFor(consumed, chunk - kPipelineChunks + 1)) {
            return;
        }
        const Stopwatch planning;
        if (chunk > 0) {
            for (std::uint32_t t = 0; t < kTrackCount; ++t) {
                split.recordTrack(t, trackNanoseconds[t].load(std::memory_order_relaxed));
            }
            split.recordLoads(busyNanoseconds, callerNanoseconds.load(std::memory_order_relaxed));
        }
        const std::uint32_t previous = boundary;
        boundary = planBoundary(chunk);
        boundaries[chunk % kPipelineChunks] = boundary;
        busyNanoseconds = planning.nanoseconds();
        // Tracks taken over from the caller: it must be through with their last chunk.
        if (boundary > previous && !waitFor(consumed, chunk)) {
            return;
        }

        const Stopwatch rendering;
        float* chunkStart = chunkSums(chunk);
        std::fill(chunkStart, chunkStart + std::size_t{kChunkTicks} * caller.tickSumsSize(), 0.0f);
        std::array<std::int64_t, kTrackCount> times{};
        {
            // The caller reads the chunk's shelf only once it is produced, and this thread
            // clears it again only once the caller has consumed the chunk.
            Effects::ChorusSweepShelf& shelf = shelves[chunk % kPipelineChunks];
            shelf.clear();
            const Effects::ChorusSweepShelf::Use use(shelf, true);
            workerRenderer.render(0, boundary, chunk * kChunkTicks, ticksOf(chunk), chunkStart,
                                  times.data());
        }
        for (std::uint32_t t = 0; t < boundary; ++t) {
            trackNanoseconds[t].store(times[t], std::memory_order_relaxed);
        }
        produced.store(chunk + 1, std::memory_order_release);
        wakeSleepers(produced);
        busyNanoseconds += rendering.nanoseconds();
    }
}

std::uint32_t TwoThreadRenderer::planBoundary(std::uint32_t chunk) {
    if (splitSchedule) {
        return std::min(splitSchedule(chunk), kTrackCount);
    }
    if (chunk > 0) {
        split.rebalance();
    }
    return split.boundary();
}

bool TwoThreadRenderer::waitFor(const std::atomic<std::uint32_t>& value,
                                std::uint32_t target) const {
    for (;;) {
        if (stopping.load(std::memory_order_acquire)) {
            return false;
        }
        const std::uint32_t seen = value.load(std::memory_order_acquire);
        if (seen >= target) {
            return true;
        }
        waitForChange(value, seen);
    }
}

}  // namespace Vorn
