// The render loop of one song: score events at tick starts, then the tick's frames.
#include "player/tick_loop.h"

#include <utility>

namespace Vorn {

TickLoop::TickLoop(const Score& score, Synthesizer& synthesizer, Automation automate,
                   RenderPath path)
    : score(score),
      synthesizer(synthesizer),
      automate(std::move(automate)),
      path(path),
      framesPerTick_(samplesPerTick(score.tempo)),
      cursors(score.tracks.size(), 0) {}

bool TickLoop::renderTick(float* block) {
    if (finished_) {
        return false;
    }
    const bool eventsPending = dispatchDueEvents();
    renderFrames(block);
    ++tick_;
    // The tail counts only the ticks on which no track had anything left.
    if (!eventsPending) {
        --tailTicks;
        finished_ = tailTicks == 0;
    }
    return true;
}

// True when some track still had events at the start of this tick.
bool TickLoop::dispatchDueEvents() {
    bool pending = false;
    for (std::size_t j = 0; j < score.tracks.size(); ++j) {
        const std::vector<ScoreEvent>& events = score.tracks[j];
        std::uint32_t& cursor = cursors[j];
        if (cursor < events.size()) {
            pending = true;
        }
        while (cursor < events.size() && events[cursor].tick <= tick_) {
            dispatch(j, events[cursor]);
            ++cursor;
        }
    }
    return pending;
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

}  // namespace Vorn
