// The render loop of one song: score events at tick starts, then the tick's frames.
#include "player/tick_loop.h"

#include <algorithm>
#include <chrono>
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
            for (std::uint32_t thread = 0; thread < TrackBalancer::kThreads; ++thread) {
                threadTrackCount[thread] = balancer.tracksOf(thread, threadTracks[thread]);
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
    sumTick(tick_ - chunkStart, block);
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
        threadTrackCount[thread] = balancer.tracksOf(thread, threadTracks[thread]);
    }
}

// Tick by tick, this thread's tracks in turn: each track's events are dispatched at its tick's
// start, as dispatchDueEvents would.
void TickLoop::renderTracks(std::uint32_t thread) {
    const std::uint32_t count = threadTrackCount[thread];
    const std::array<std::uint32_t, kTrackCount>& tracks = threadTracks[thread];
    const bool timed = worker.joinable();
    // Summed here and stored once: the other thread's timings sit close by in memory.
    std::array<std::int64_t, kTrackCount> nanoseconds{};
    for (std::uint32_t k = 0; k < chunkTicks; ++k) {
        const std::uint32_t tick = chunkStart + k;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t t = tracks[i];
            const auto begin =
                timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            dispatchDueEvents(t, tick);
            double* left = contributionsOf(t, k);
            renderTrackTick(t, tick, left, left + framesPerTick_);
            if (timed) {
                nanoseconds[i] += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - begin)
                                      .count();
            }
        }
    }
    threadNanoseconds[thread] = nanoseconds;
}

void TickLoop::renderTrackTick(std::uint32_t t, std::uint32_t tick, double* left, double* right) {
    Track& track = synthesizer.track(t);
    const bool automated = ((byTrack.tracks >> t) & 1u) != 0;
    // The frames rendered before this tick, as the reference counts them.
    const std::uint32_t tickSampleCount = tick * framesPerTick_;
    for (std::uint32_t first = 0; first < framesPerTick_; first += kMaxBlockFrames) {
        const std::uint32_t count = std::min(kMaxBlockFrames, framesPerTick_ - first);
        const auto beforeFrame = [&](std::uint32_t frame) {
            if (automated) {
                byTrack.apply(synthesizer, t, tickSampleCount + first + frame);
            }
        };
        if (track.hasInstrument()) {
            if (automated) {
                track.renderBlock(count, left + first, right + first, beforeFrame,
                                  byTrack.lastEffectSlot[t]);
            } else {
                track.renderBlock(count, left + first, right + first);
            }
        } else {
            for (std::uint32_t frame = 0; frame < count; ++frame) {
                beforeFrame(frame);
            }
        }
    }
}

void TickLoop::sumTick(std::uint32_t chunkTick, float* block) const {
    std::fill(block, block + 2 * std::size_t{framesPerTick_}, 0.0f);
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        // A track without an instrument adds nothing, not even +0 (which would turn -0).
        if (!synthesizer.track(t).hasInstrument()) {
            continue;
        }
        const double* left = contributionsOf(t, chunkTick);
        const double* right = left + framesPerTick_;
        for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
            block[2 * frame] = static_cast<float>(block[2 * frame] + left[frame]);
            block[2 * frame + 1] = static_cast<float>(block[2 * frame + 1] + right[frame]);
        }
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
        done.store(seen, std::memory_order_release);
        done.notify_one();
    }
}

}  // namespace Vorn
