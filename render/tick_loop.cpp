/*
 * Renders one tick per call along the path fixed at construction. Plain renders frame by frame
 * with the whole automation; the block paths use either a one-thread chunk renderer or the
 * two-thread renderer. The block paths render ahead into running sums (left frames, then right),
 * and renderTick interleaves them into the stereo block. tick_ advances only in renderTick.
 */
#include "render/tick_loop.h"

#include <algorithm>
#include <utility>

namespace Vorn {

TickLoop::TickLoop(const Score& score, Synthesizer& synthesizer, const Automation& automation,
                   RenderPath path, std::uint32_t threads)
    : synthesizer(synthesizer),
      automation(automation),
      framesPerTick_(samplesPerTick(score.tempo)),
      totalTicks(ticksToRender(score)),
      cursor(score, synthesizer) {
    // Plain leaves both renderers null, and renderTick reads that as the plain path.
    if (path == RenderPath::Plain) {
        return;
    }
    // Any value below 2, 0 included, takes the one-thread path.
    if (threads >= 2) {
        twoThreads = std::make_unique<TwoThreadRenderer>(synthesizer, cursor, automation,
                                                         framesPerTick_, totalTicks);
    } else {
        oneThread =
            std::make_unique<ChunkRenderer>(synthesizer, cursor, automation, framesPerTick_);
        // Room for a whole chunk: kChunkTicks ticks of 2 * framesPerTick floats each.
        chunkSums.assign(kChunkTicks * oneThread->tickSumsSize(), 0.0f);
    }
}

// On the plain and one-thread paths the schedule is dropped.
void TickLoop::setSplitSchedule(std::function<std::uint32_t(std::uint32_t)> schedule) {
    if (twoThreads) {
        twoThreads->setSplitSchedule(std::move(schedule));
    }
}

bool TickLoop::renderTick(float* block) {
    if (finished()) {
        return false;
    }
    if (!oneThread && !twoThreads) {
        renderPlainTick(block);
    } else {
        const float* left = blockTickSums();
        const float* right = left + framesPerTick_;
        for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
            block[2 * frame] = left[frame];
            block[2 * frame + 1] = right[frame];
        }
    }
    ++tick_;
    return true;
}

void TickLoop::renderPlainTick(float* block) {
    cursor.dispatchDue(tick_);
    for (std::uint32_t frame = 0; frame < framesPerTick_; ++frame) {
        float left = 0.0f;
        float right = 0.0f;
        // The automation runs before each frame renders and sees the frames already rendered;
        // sampleCount advances only on this path.
        automation.applyAll(synthesizer, sampleCount);
        synthesizer.render(left, right);
        block[2 * frame] = left;
        block[2 * frame + 1] = right;
        ++sampleCount;
    }
}

const float* TickLoop::blockTickSums() {
    if (twoThreads) {
        return twoThreads->tickSums(tick_);
    }
    // k == 0 marks the first tick of a chunk.
    const std::uint32_t k = tick_ % kChunkTicks;
    if (k == 0) {
        // render adds to the sums, so they are zeroed before each chunk.
        std::fill(chunkSums.begin(), chunkSums.end(), 0.0f);
        // The last chunk may be short: with totalTicks 1030 and tick_ 1024, it holds min(16, 6) =
        // 6 ticks.
        oneThread->render(0, kTrackCount, tick_, std::min(kChunkTicks, totalTicks - tick_),
                          chunkSums.data());
    }
    return chunkSums.data() + k * oneThread->tickSumsSize();
}

}  // namespace Vorn
