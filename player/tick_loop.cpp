// The render loop of one song: score events at tick starts, then the tick's frames.
#include "player/tick_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace Vorn {

namespace {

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

// Waits until value reaches target (it only grows).
void waitUntil(const std::atomic<std::uint32_t>& value, std::uint32_t target) {
    for (;;) {
        const std::uint32_t seen = value.load(std::memory_order_acquire);
        if (seen >= target) {
            return;
        }
        waitForChange(value, seen);
    }
}

}  // namespace

TickLoop::TickLoop(const Score& score, Synthesizer& synthesizer, Automation automate,
                   RenderPath path, TrackAutomation byTrack, std::uint32_t threads)
    : score(score),
      synthesizer(synthesizer),
      automate(std::move(automate)),
      path(path),
      byTrack(std::move(byTrack)),
      framesPerTick_(samplesPerTick(score.tempo)),
      totalTicks(countTicks(score)),
      cursors(score.tracks.size(), 0) {
    if (path == RenderPath::Fast && this->byTrack.apply) {
        contributions.assign(std::size_t{kTrackCount} * kChunkTicks * 2 * framesPerTick_, 0.0);
        if (threads >= 2) {
            chunkBlocks.assign(std::size_t{kChunkTicks} * 2 * framesPerTick_, 0.0f);
            // Tracks with nothing to run side by side float: either thread takes them once its
            // own tracks are through, which evens out what the shares leave uneven.
            for (std::uint32_t t = 0; t < kTrackCount; ++t) {
                const Track& track = synthesizer.track(t);
                if (track.hasInstrument() && !track.runsSideBySide()) {
                    floatingTracks[floatingCount++] = t;
                }
            }
            for (std::uint32_t thread = 0; thread < TrackBalancer::kThreads; ++thread) {
                assignTracks(thread);
            }
            worker = std::thread([this] { workerLoop(); });
        } else {
            for (std::uint32_t t = 0; t < kTrackCount; ++t) {
                threadTracks[0][t] = t;
            }
            threadTrackCount[0] = kTrackCount;
        }
    }
}

TickLoop::~TickLoop() {
    if (worker.joinable()) {
        stopping.store(true, std::memory_order_release);
        started.fetch_add(1, std::memory_order_release);
        started.notify_one();
        worker.join();
    }
}

bool TickLoop::renderTick(float* block) {
    if (finished()) {
        return false;
    }
    if (!contributions.empty()) {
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
        automate(synthesizer, sampleCount);
        if (path == RenderPath::Plain) {
            synthesizer.render(left, right);
        } else {
            synthesizer.renderFast(left, right);
        }
        block[2 * frame] = left;
        block[2 * frame + 1] = right;
        ++sampleCount;
    }
}

// Track by track: a track's frames depend only on its own state, its own events and its own
// automation, so each track can render a whole chunk of ticks before the next one starts (its
// state stays in cache, and the tracks can share out between threads). The sums are then formed
// frame by frame in track order, each addition rounded as in render: the same bits as the
// reference order.
void TickLoop::renderTrackByTrack(float* block) {
    if (tick_ == chunkStart + chunkTicks) {
        renderChunk();
    }
    if (worker.joinable()) {
        const std::size_t size = 2 * std::size_t{framesPerTick_};
        std::memcpy(block, &chunkBlocks[(tick_ - chunkStart) * size], size * sizeof(float));
    } else {
        sumTick(tick_ - chunkStart, block);
    }
    sampleCount += framesPerTick_;
}

void TickLoop::renderChunk() {
    chunkStart = tick_;
    chunkTicks = std::min(kChunkTicks, totalTicks - tick_);
    if (worker.joinable()) {
        shareOutTracks();
        const std::uint32_t ticket = started.load(std::memory_order_relaxed) + 1;
        started.store(ticket, std::memory_order_release);
        started.notify_one();
        renderTracks(0);
        // Once both threads' tracks are through, each sums half of the chunk's ticks.
        rendered.fetch_add(1, std::memory_order_acq_rel);
        rendered.notify_one();
        waitUntil(rendered, 2 * ticket);
        sumTicks(0, chunkTicks / 2);
        waitForChange(done, ticket - 1);
    } else {
        renderTracks(0);
    }
}

// The last chunk's timings go to the balancer, which may move one track to the other thread.
void TickLoop::shareOutTracks() {
    for (std::uint32_t thread = 0; thread < TrackBalancer::kThreads; ++thread) {
        for (std::uint32_t i = 0; i < threadTrackCount[thread]; ++i) {
            balancer.record(threadTracks[thread][i], threadNanoseconds[thread][i]);
        }
    }
    balancer.rebalance();
    for (std::uint32_t thread = 0; thread < TrackBalancer::kThreads; ++thread) {
        assignTracks(thread);
    }
    // The costliest floating track is taken first, so the last ones taken are short.
    std::array<std::pair<std::int64_t, std::uint32_t>, kTrackCount> floating{};
    for (std::uint32_t i = 0; i < floatingCount; ++i) {
        floating[i] = {-floatingNanoseconds[i], floatingTracks[i]};
    }
    std::sort(floating.begin(), floating.begin() + floatingCount);
    for (std::uint32_t i = 0; i < floatingCount; ++i) {
        floatingNanoseconds[i] = -floating[i].first;
        floatingTracks[i] = floating[i].second;
    }
    nextFloating.store(0, std::memory_order_relaxed);
}

// The balancer's share for the thread, less the floating tracks (never timed, so never moved).
void TickLoop::assignTracks(std::uint32_t thread) {
    std::array<std::uint32_t, kTrackCount> share{};
    const std::uint32_t count = balancer.tracksOf(thread, share);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto floating = floatingTracks.begin() + floatingCount;
        if (std::find(floatingTracks.begin(), floating, share[i]) == floating) {
            threadTracks[thread][kept++] = share[i];
        }
    }
    threadTrackCount[thread] = kept;
}

// Tick by tick, this thread's tracks together: each track's events are dispatched at its tick's
// start, as dispatchDueEvents would; then block by block the tracks' voices, their effects
// (those that run side by side taken together, see TrackBatch) and their pan.
void TickLoop::renderTracks(std::uint32_t thread) {
    const std::uint32_t count = threadTrackCount[thread];
    const std::array<std::uint32_t, kTrackCount>& tracks = threadTracks[thread];
    // Summed here and stored once: the other thread's timings sit close by in memory.
    std::array<std::int64_t, kTrackCount> nanoseconds{};
    TrackBatch batch;
    for (std::uint32_t k = 0; k < chunkTicks; ++k) {
        const std::uint32_t tick = chunkStart + k;
        // A sample of the ticks is enough for the balancer.
        const bool timed = worker.joinable() && k % kTimedTickInterval == 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            dispatchDueEvents(tracks[i], tick);
        }
        for (std::uint32_t first = 0; first < framesPerTick_; first += kMaxBlockFrames) {
            const std::uint32_t frames = std::min(kMaxBlockFrames, framesPerTick_ - first);
            renderBlock(tracks, count, tick, k, first, frames, batch,
                        timed ? nanoseconds.data() : nullptr);
        }
    }
    threadNanoseconds[thread] = nanoseconds;

    // Then the floating tracks, each whole chunk by whichever thread takes it first.
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const std::uint32_t next = nextFloating.fetch_add(1, std::memory_order_relaxed);
        if (next >= floatingCount) {
            break;
        }
        const Clock::time_point start = Clock::now();
        const std::array<std::uint32_t, kTrackCount> single = {floatingTracks[next]};
        for (std::uint32_t k = 0; k < chunkTicks; ++k) {
            const std::uint32_t tick = chunkStart + k;
            dispatchDueEvents(single[0], tick);
            for (std::uint32_t first = 0; first < framesPerTick_; first += kMaxBlockFrames) {
                const std::uint32_t frames = std::min(kMaxBlockFrames, framesPerTick_ - first);
                renderBlock(single, 1, tick, k, first, frames, batch, nullptr);
            }
        }
        floatingNanoseconds[next] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }
}

void TickLoop::renderBlock(const std::array<std::uint32_t, kTrackCount>& tracks,
                           std::uint32_t count, std::uint32_t tick, std::uint32_t chunkTick,
                           std::uint32_t first, std::uint32_t frames, TrackBatch& batch,
                           std::int64_t* costNanoseconds) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    };
    // The frames rendered before this block, as the reference counts them.
    const std::uint32_t blockSampleCount = tick * framesPerTick_ + first;
    std::array<std::uint32_t, kTrackCount> batched{};  // index into tracks, per batch entry
    std::uint32_t batchSize = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t t = tracks[i];
        Track& track = synthesizer.track(t);
        const bool automated = ((byTrack.tracks >> t) & 1u) != 0;
        const auto beforeFrame = [&](std::uint32_t frame) {
            byTrack.apply(synthesizer, t, blockSampleCount + frame);
        };
        if (!track.hasInstrument()) {
            for (std::uint32_t frame = 0; automated && frame < frames; ++frame) {
                beforeFrame(frame);
            }
            continue;
        }
        const Clock::time_point start = costNanoseconds ? Clock::now() : Clock::time_point{};
        const std::uint32_t firstSlot =
            automated ? track.beginBlock(frames, beforeFrame, byTrack.lastEffectSlot[t])
                      : track.beginBlock(frames);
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
        double* left = contributionsOf(tracks[i], chunkTick) + first;
        synthesizer.track(tracks[i]).endBlock(frames, left, left + framesPerTick_);
        if (costNanoseconds) {
            costNanoseconds[i] += since(start) + batchCosts[b];
        }
    }
}

void TickLoop::sumTicks(std::uint32_t first, std::uint32_t end) {
    const std::size_t size = 2 * std::size_t{framesPerTick_};
    for (std::uint32_t k = first; k < end; ++k) {
        sumTick(k, &chunkBlocks[k * size]);
    }
}

void TickLoop::sumTick(std::uint32_t chunkTick, float* block) const {
    // A track without an instrument adds nothing, not even +0 (which would turn -0).
    std::array<const double*, kTrackCount> contributions{};
    std::uint32_t tracks = 0;
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        if (synthesizer.track(t).hasInstrument()) {
            contributions[tracks++] = contributionsOf(t, chunkTick);
        }
    }
    // Four frames at a time in vector lanes, the same conversions and additions in each lane.
    using Floats = float __attribute__((vector_size(16)));
    using Doubles = double __attribute__((vector_size(32)));
    const std::uint32_t frames = framesPerTick_;
    std::uint32_t frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        Floats left = {0.0f, 0.0f, 0.0f, 0.0f};
        Floats right = left;
        for (std::uint32_t i = 0; i < tracks; ++i) {
            Doubles l;
            Doubles r;
            std::memcpy(&l, contributions[i] + frame, sizeof l);
            std::memcpy(&r, contributions[i] + frames + frame, sizeof r);
            left = __builtin_convertvector(__builtin_convertvector(left, Doubles) + l, Floats);
            right = __builtin_convertvector(__builtin_convertvector(right, Doubles) + r, Floats);
        }
        for (std::uint32_t k = 0; k < 4; ++k) {
            block[2 * (frame + k)] = left[k];
            block[2 * (frame + k) + 1] = right[k];
        }
    }
    for (; frame < frames; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::uint32_t i = 0; i < tracks; ++i) {
            left = static_cast<float>(left + contributions[i][frame]);
            right = static_cast<float>(right + contributions[i][frames + frame]);
        }
        block[2 * frame] = left;
        block[2 * frame + 1] = right;
    }
}

void TickLoop::workerLoop() {
    std::uint32_t seen = 0;
    for (;;) {
        waitForChange(started, seen);
        seen = started.load(std::memory_order_acquire);
        if (stopping.load(std::memory_order_acquire)) {
            return;
        }
        renderTracks(1);
        rendered.fetch_add(1, std::memory_order_acq_rel);
        rendered.notify_one();
        waitUntil(rendered, 2 * seen);
        sumTicks(chunkTicks / 2, chunkTicks);
        done.store(seen, std::memory_order_release);
        done.notify_one();
    }
}

}  // namespace Vorn
