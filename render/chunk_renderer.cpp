#include "render/chunk_renderer.h"

#include <algorithm>
#include <bit>

#include "render/stopwatch.h"

namespace Vorn {

ChunkRenderer::ChunkRenderer(Synthesizer& synthesizer, ScoreCursor& cursor,
                             const Automation& automation, std::uint32_t framesPerTick)
    : synthesizer(synthesizer),
      cursor(cursor),
      automation(automation),
      framesPerTick(framesPerTick) {}

// Tick by tick, the tracks together: a track's frames depend only on its own state, its own
// events and its own automation, so the tracks of a tick can render one after the other, and
// each adds its frames to the running sums as render adds them, in track order: the same bits
// as the plain path's frame-by-frame order.
void ChunkRenderer::render(std::uint32_t first, std::uint32_t end, std::uint32_t start,
                           std::uint32_t ticks, float* sums, std::int64_t* trackNanoseconds) {
    std::array<std::int64_t, kTrackCount> sampled{};
    for (std::uint32_t k = 0; k < ticks; ++k) {
        const std::uint32_t tick = start + k;
        const bool timed = trackNanoseconds != nullptr && k % kTimedTickInterval == 0;
        for (std::uint32_t t = first; t < end; ++t) {
            cursor.dispatchDue(t, tick);
        }
        for (std::uint32_t frame = 0; frame < framesPerTick; frame += kMaxBlockFrames) {
            const std::uint32_t frames = std::min(kMaxBlockFrames, framesPerTick - frame);
            renderBlock(first, end, tick, sums + k * tickSumsSize(), frame, frames,
                        timed ? sampled.data() : nullptr);
        }
    }
    for (std::uint32_t t = first; trackNanoseconds != nullptr && t < end; ++t) {
        trackNanoseconds[t] = sampled[t] * kTimedTickInterval;
    }
}

void ChunkRenderer::renderBlock(std::uint32_t begin, std::uint32_t end, std::uint32_t tick,
                                float* sums, std::uint32_t first, std::uint32_t frames,
                                std::int64_t* costs) {
    // Each stage is timed only on sampled ticks.
    const auto timed = [costs](std::uint32_t t, auto&& stage) {
        if (costs == nullptr) {
            stage();
            return;
        }
        const Stopwatch watch;
        stage();
        costs[t] += watch.nanoseconds();
    };

    // The frames rendered before this block, as the plain path counts them.
    const std::uint32_t sampleCount = tick * framesPerTick + first;
    std::array<std::uint32_t, kTrackCount> batched{};  // the track of each batch entry
    std::uint32_t batchSize = 0;
    for (std::uint32_t t = begin; t < end; ++t) {
        Track& track = synthesizer.track(t);
        const bool automated = automation.automates(t);
        const auto beforeFrame = [&](std::uint32_t frame) {
            automation.apply(synthesizer, t, sampleCount + frame);
        };
        if (!track.hasInstrument()) {
            // Silent, but its automation still runs as on the plain path.
            for (std::uint32_t frame = 0; automated && frame < frames; ++frame) {
                beforeFrame(frame);
            }
            continue;
        }
        timed(t, [&] {
            std::uint32_t firstSlot = 0;
            if (!automated) {
                firstSlot = track.beginBlock(frames);
            } else if (automation.holdsStill(t, sampleCount, sampleCount + frames - 1)) {
                beforeFrame(0);
                firstSlot = track.beginBlock(frames);
            } else {
                firstSlot = track.beginBlock(frames, beforeFrame, automation.lastAutomatedSlot(t));
            }
            batch.add(track, firstSlot);
        });
        batched[batchSize++] = t;
    }

    // A stage on several tracks at once (filters side by side) is shared evenly among them.
    batch.runEffects(frames, [&](std::uint32_t entries, auto&& stage) {
        if (costs == nullptr) {
            stage();
            return;
        }
        const Stopwatch watch;
        stage();
        const std::int64_t share = watch.nanoseconds() / std::popcount(entries);
        for (std::uint32_t i = 0; i < batchSize; ++i) {
            costs[batched[i]] += ((entries >> i) & 1u) != 0 ? share : 0;
        }
    });

    float* left = sums + first;
    for (std::uint32_t b = 0; b < batchSize; ++b) {
        const std::uint32_t t = batched[b];
        timed(t, [&] { synthesizer.track(t).endBlock(frames, left, left + framesPerTick); });
    }
}

}  // namespace Vorn
