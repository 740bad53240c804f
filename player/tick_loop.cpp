// The render loop of one song: score events at tick starts, then the tick's frames.
#include "player/tick_loop.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Vorn {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanoseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

std::int64_t since(Clock::time_point start) {
    return nanoseconds(Clock::now() - start);
}

// The ticks the loop renders: while any score track still has events at a tick's start, then
// the tail. Events are in tick order, so a track has events left at the start of tick T until
// T passes its last event's tick.
std::uint32_t countTicks(const Score& score) {
    bool anyEvents = false;
    std::uint32_t lastTick = 0;
    for (const std::vector<ScoreEvent>& events : score.tracks) {
        if (!events.empty()) {
            anyEvents = true;
            lastTick = std::max(lastTick, events.back().tick);
        }
    }
    return (anyEvents ? lastTick + 1 : 0) + kTailTicks;
}

// Waits until value differs from seen: spins briefly (the other core is usually about to
// answer), then sleeps in the kernel.
void waitForChange(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
    // About a tenth of a millisecond: longer than the other thread usually needs.
    for (int spin = 0; spin < 200000; ++spin) {
        if (value.load(std::memory_order_acquire) != seen) {
            return;
        }
    }
    while (value.load(std::memory_order_acquire) == seen) {
        value.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace

TickLoop::TickLoop(const Score& score, Synthesizer& synthesizer, const Automation& automation,
                   RenderPath path, std::uint32_t threads)
    : score(score),
      synthesizer(synthesizer),
      automation(automation),
      path(path),
      framesPerTick_(samplesPerTick(score.tempo)),
      totalTicks(countTicks(score)),
      cursors(score.tracks.size(), 0) {
    if (path == RenderPath::Fast) {
        twoThreads = threads >= 2;
        sumSlots = twoThreads ? kPipelineChunks : 1;
        frameSums.assign(std::size_t{sumSlots} * kChunkTicks * 2 * framesPerTick_, 0.0f);
    }
}

TickLoop::~TickLoop() {
    if (worker.joinable()) {
        // Wakes the worker wherever it waits; it sees stopping before the counter.
        stopping.store(true, std::memory_order_release);
        consumed.fetch_add(1, std::memory_order_release);
        consumed.notify_all();
        worker.join();
    }
}

bool TickLoop::renderTick(float* block) {
    if (finished()) {
        return false;
    }
    if (!frameSums.empty()) {
        renderTrackByTrack(block);
    } else {
        dispatchDueEvents();
        renderFrames(block);
    }
    ++tick_;
    return true;
}

void TickLoop::dispatchDueEvents() {
    for (std::uint32_t j = 0; j < score.tracks.size(); ++j) {
        dispatchDueEvents(j, tick_);
    }
}

void TickLoop::dispatchDueEvents(std::uint32_t scoreTrack, std::uint32_t tick) {
    if (scoreTrack >= score.tracks.size()) {
        return;
    }
    const std::vector<ScoreEvent>& events = score.tracks[scoreTrack];
    std::uint32_t& cursor = cursors[scoreTrack];
    while (cursor < events.size() && events[cursor].tick <= tick) {
        dispatch(scoreTrack, events[cursor]);
        ++cursor;
    }
}

// Score tracks beyond the synthesizer's have no track to drive; their events pass unheard.
void TickLoop::dispatch(std::size_t trackIndex, const ScoreEvent& event) {
    if (trackIndex >= kTrackCount) {
        return;
    }
    Track& track = synthesizer.track(static_cast<std::uint32_t>(trackIndex));
    if (event.type == ScoreEvent::kNoteOn) {
        track.noteOn(event.note, event.velocity);
    } else if (event.type == ScoreEvent::kNoteOff) {
        track.noteOff(event.note);
    }
}

// The reference order: frame by frame, the automation and then every track in turn.
void TickLoop::renderFrames(float* block) {
    for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        automation.applyAll(synthesizer, sampleCount);
        synthesizer.render(left, right);
        block[2 * frame] = left;
        block[2 * frame + 1] = right;
        ++sampleCount;
    }
}

// Track by track: a track's frames depend only on its own state, its own events and its own
// automation, so each track can render a whole chunk of ticks before the next one starts (its
// state stays in cache, and the tracks can share out between threads). Each adds its frames to
// the running sums as render adds them, one track after the other in track order: the same
// bits as the reference order.
void TickLoop::renderTrackByTrack(float* block) {
    if (tick_ == chunkStart + chunkTicks) {
        renderChunk();
    }
    const float* left = sumsOf(tick_);
    const float* right = left + framesPerTick_;
    for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
        block[2 * frame] = left[frame];
        block[2 * frame + 1] = right[frame];
    }
    if (twoThreads && tick_ + 1 == chunkStart + chunkTicks) {
        consumed.store(chunkStart / kChunkTicks + 1, std::memory_order_release);
        consumed.notify_one();
    }
    sampleCount += framesPerTick_;
}

void TickLoop::renderChunk() {
    chunkStart = tick_;
    chunkTicks = std::min(kChunkTicks, totalTicks - tick_);
    if (!twoThreads) {
        std::fill(frameSums.begin(), frameSums.end(), 0.0f);
        renderTracks(0, kTrackCount, chunkStart, chunkTicks, false);
        return;
    }

    const std::uint32_t chunk = chunkStart / kChunkTicks;
    const Clock::time_point began = Clock::now();
    if (chunk == 0) {
        worker = std::thread([this] { workerLoop(); });
    } else {
        // Since the last chunk began: its tracks and whatever the caller did with its ticks (the
        // output stage), less the wait.
        callerNanoseconds.store(nanoseconds(began - callerChunkBegan) - callerWaitNanoseconds,
                                std::memory_order_relaxed);
    }
    callerChunkBegan = began;

    // This thread's tracks add to the sums of the worker's.
    const Clock::time_point waitBegan = Clock::now();
    waitFor(produced, chunk + 1);
    callerWaitNanoseconds = since(waitBegan);
    const std::uint32_t boundary = boundaries[chunk % kPipelineChunks];

    renderTracks(boundary, kTrackCount, chunkStart, chunkTicks, true);
}

void TickLoop::workerLoop() {
    std::uint32_t boundary = split.boundary();
    std::int64_t busyNanoseconds = 0;  // the last chunk's, waits left out
    for (std::uint32_t start = 0, chunk = 0; start < totalTicks; start += kChunkTicks, ++chunk) {
        // The chunk's slot of sums is free once the caller has consumed the chunk before it there.
        if (chunk >= kPipelineChunks && !waitFor(consumed, chunk - kPipelineChunks + 1)) {
            return;
        }
        const Clock::time_point began = Clock::now();
        if (chunk > 0) {
            for (std::uint32_t t = 0; t < kTrackCount; ++t) {
                split.recordTrack(t, trackNanoseconds[t].load(std::memory_order_relaxed));
            }
            split.recordLoads(busyNanoseconds, callerNanoseconds.load(std::memory_order_relaxed));
        }
        const std::uint32_t previous = boundary;
        boundary = planBoundary(chunk);
        boundaries[chunk % kPipelineChunks] = boundary;
        busyNanoseconds = since(began);
        // Tracks taken over from the caller: it must be through with their last chunk.
        if (boundary > previous && !waitFor(consumed, chunk)) {
            return;
        }

        const Clock::time_point rendering = Clock::now();
        const std::uint32_t ticks = std::min(kChunkTicks, totalTicks - start);
        float* sums = sumsOf(start);
        std::fill(sums, sums + std::size_t{kChunkTicks} * 2 * framesPerTick_, 0.0f);
        renderTracks(0, boundary, start, ticks, true);
        produced.store(chunk + 1, std::memory_order_release);
        produced.notify_one();
        busyNanoseconds += since(rendering);
    }
}

std::uint32_t TickLoop::planBoundary(std::uint32_t chunk) {
    if (splitSchedule) {
        return std::min(splitSchedule(chunk), kTrackCount);
    }
    if (chunk > 0) {
        split.rebalance();
    }
    return split.boundary();
}

bool TickLoop::waitFor(const std::atomic<std::uint32_t>& value, std::uint32_t target) const {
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

// Tick by tick, the tracks together: each track's events are dispatched at its tick's start,
// as dispatchDueEvents would; then block by block the tracks' voices, their effects (those that
// run side by side taken together, see TrackBatch) and their pan.
void TickLoop::renderTracks(std::uint32_t first, std::uint32_t end, std::uint32_t start,
                            std::uint32_t ticks, bool timed) {
    std::array<std::uint32_t, kTrackCount> tracks{};
    std::uint32_t count = 0;
    for (std::uint32_t t = first; t < end; ++t) {
        tracks[count++] = t;
    }
    std::array<std::int64_t, kTrackCount> sampled{};
    TrackBatch batch;
    for (std::uint32_t k = 0; k < ticks; ++k) {
        const std::uint32_t tick = start + k;
        // A sample of the ticks is enough for the split.
        const bool timedTick = timed && k % kTimedTickInterval == 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            dispatchDueEvents(tracks[i], tick);
        }
        for (std::uint32_t frame = 0; frame < framesPerTick_; frame += kMaxBlockFrames) {
            const std::uint32_t frames = std::min(kMaxBlockFrames, framesPerTick_ - frame);
            renderBlock(tracks, count, tick, sumsOf(tick), frame, frames, batch,
                        timedTick ? sampled.data() : nullptr);
        }
    }
    for (std::uint32_t i = 0; timed && i < count; ++i) {
        trackNanoseconds[tracks[i]].store(sampled[i] * kTimedTickInterval,
                                          std::memory_order_relaxed);
    }
}

void TickLoop::renderBlock(const std::array<std::uint32_t, kTrackCount>& tracks,
                           std::uint32_t count, std::uint32_t tick, float* sums,
                           std::uint32_t first, std::uint32_t frames, TrackBatch& batch,
                           std::int64_t* costNanoseconds) {
    // The frames rendered before this block, as the reference counts them.
    const std::uint32_t blockSampleCount = tick * framesPerTick_ + first;
    std::array<std::uint32_t, kTrackCount> batched{};  // index into tracks, per batch entry
    std::uint32_t batchSize = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t t = tracks[i];
        Track& track = synthesizer.track(t);
        const bool automated = automation.automates(t);
        const auto beforeFrame = [&](std::uint32_t frame) {
            automation.apply(synthesizer, t, blockSampleCount + frame);
        };
        if (!track.hasInstrument()) {
            for (std::uint32_t frame = 0; automated && frame < frames; ++frame) {
                beforeFrame(frame);
            }
            continue;
        }
        const Clock::time_point start = costNanoseconds ? Clock::now() : Clock::time_point{};
        std::uint32_t firstSlot = 0;
        if (!automated) {
            firstSlot = track.beginBlock(frames);
        } else if (automation.holdsStill(t, blockSampleCount, blockSampleCount + frames - 1)) {
            beforeFrame(0);
            firstSlot = track.beginBlock(frames);
        } else {
            firstSlot = track.beginBlock(frames, beforeFrame, automation.lastAutomatedSlot(t));
        }
        batch.add(track, firstSlot);
        batched[batchSize++] = i;
        if (costNanoseconds) {
            costNanoseconds[i] += since(start);
        }
    }

    std::array<std::int64_t, kTrackCount> batchCosts{};
    batch.runEffects(frames, costNanoseconds ? batchCosts.data() : nullptr);

    for (std::uint32_t b = 0; b < batchSize; ++b) {
        const std::uint32_t i = batched[b];
        const Clock::time_point start = costNanoseconds ? Clock::now() : Clock::time_point{};
        float* left = sums + first;
        synthesizer.track(tracks[i]).endBlock(frames, left, left + framesPerTick_);
        if (costNanoseconds) {
            costNanoseconds[i] += since(start) + batchCosts[b];
        }
    }
}

}  // namespace Vorn
