// The render loop of one song: score events at tick starts, then the tick's frames.
#include "player/tick_loop.h"

#include <algorithm>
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
        contributions.assign(std::size_t{kTrackCount} * 2 * framesPerTick_, 0.0);
        if (threads >= 2) {
            worker = std::thread([this] { workerLoop(); });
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
    dispatchDueEvents();
    if (!contributions.empty()) {
        renderTrackByTrack(block);
    } else {
        renderFrames(block);
    }
    ++tick_;
    return true;
}

void TickLoop::dispatchDueEvents() {
    for (std::size_t j = 0; j < score.tracks.size(); ++j) {
        const std::vector<ScoreEvent>& events = score.tracks[j];
        std::uint32_t& cursor = cursors[j];
        while (cursor < events.size() && events[cursor].tick <= tick_) {
            dispatch(j, events[cursor]);
            ++cursor;
        }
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

// Track by track: a track's frames depend only on its own state and its own automation, so
// each track can render the whole tick before the next one starts (its state stays in cache,
// and the tracks can share out between threads). The sums are then formed frame by frame in
// track order, each addition rounded as in render: the same bits as the reference order.
void TickLoop::renderTrackByTrack(float* block) {
    claimed.store(0, std::memory_order_relaxed);
    if (worker.joinable()) {
        const std::uint32_t ticket = started.load(std::memory_order_relaxed) + 1;
        started.store(ticket, std::memory_order_release);
        started.notify_one();
        renderClaimedTracks(true);
        waitForChange(done, ticket - 1);
    } else {
        renderClaimedTracks(true);
    }

    const std::size_t stride = 2 * std::size_t{framesPerTick_};
    for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::uint32_t t = 0; t < kTrackCount; ++t) {
            // A track without an instrument adds nothing, not even +0 (which would turn -0).
            if (synthesizer.track(t).hasInstrument()) {
                const double* c = &contributions[t * stride];
                left = static_cast<float>(left + c[frame]);
                right = static_cast<float>(right + c[framesPerTick_ + frame]);
            }
        }
        block[2 * frame] = left;
        block[2 * frame + 1] = right;
    }
    sampleCount += framesPerTick_;
}

void TickLoop::renderClaimedTracks(bool fromFront) {
    for (std::uint32_t i = 0; i < kTrackCount; ++i) {
        const std::uint32_t t = fromFront ? i : kTrackCount - 1 - i;
        const std::uint32_t bit = 1u << t;
        // The other thread claims a contiguous run from its end: once a track is taken, so is
        // every track beyond it.
        if ((claimed.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0) {
            return;
        }
        renderTrack(t);
    }
}

void TickLoop::renderTrack(std::uint32_t t) {
    Track& track = synthesizer.track(t);
    const bool automated = ((byTrack.tracks >> t) & 1u) != 0;
    double* left = &contributions[t * 2 * std::size_t{framesPerTick_}];
    double* right = left + framesPerTick_;
    for (std::uint32_t first = 0; first < framesPerTick_; first += kMaxBlockFrames) {
        const std::uint32_t count = std::min(kMaxBlockFrames, framesPerTick_ - first);
        const auto beforeFrame = [&](std::uint32_t frame) {
            if (automated) {
                byTrack.apply(synthesizer, t, sampleCount + first + frame);
            }
        };
        if (track.hasInstrument()) {
            track.renderBlock(count, left + first, right + first, beforeFrame,
                              automated ? byTrack.lastEffectSlot[t] : -1);
        } else {
            for (std::uint32_t frame = 0; frame < count; ++frame) {
                beforeFrame(frame);
            }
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
        renderClaimedTracks(false);
        done.store(seen, std::memory_order_release);
        done.notify_one();
    }
}

}  // namespace Vorn
