#include "synth/track_batch.h"

#include <chrono>
#include <span>
#include <typeinfo>

namespace Vorn {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

}  // namespace

void TrackBatch::add(Track& track, std::uint32_t firstSlot) {
    entries[size++] = {&track, firstSlot};
}

void TrackBatch::runAlone(std::uint32_t entry, std::uint32_t count) {
    Entry& e = entries[entry];
    for (; e.nextSlot < kEffectSlotsPerTrack; ++e.nextSlot) {
        Effect* effect = e.track->effect(e.nextSlot);
        if (effect == nullptr) {
            continue;
        }
        if (effect->runsSideBySide()) {
            return;
        }
        effect->processBlock(e.track->blockSamples(), count);
    }
}

Effect* TrackBatch::waitingEffect(std::uint32_t entry) {
    const Entry& e = entries[entry];
    return e.nextSlot < kEffectSlotsPerTrack ? e.track->effect(e.nextSlot) : nullptr;
}

void TrackBatch::runEffects(std::uint32_t count, std::int64_t* costNanoseconds) {
    for (;;) {
        for (std::uint32_t i = 0; i < size; ++i) {
            const Clock::time_point start = costNanoseconds ? Clock::now() : Clock::time_point{};
            runAlone(i, count);
            if (costNanoseconds) {
                costNanoseconds[i] += nanosecondsSince(start);
            }
        }
        // The class the most tracks wait on goes first: the effects that come early in the
        // chains (the filters) gather before the later ones (the reverbs).
        std::uint32_t best = size;
        std::uint32_t bestWaiting = 0;
        for (std::uint32_t i = 0; i < size; ++i) {
            const Effect* effect = waitingEffect(i);
            if (effect == nullptr) {
                continue;
            }
            std::uint32_t waiting = 0;
            for (std::uint32_t j = 0; j < size; ++j) {
                const Effect* other = waitingEffect(j);
                waiting += other != nullptr && typeid(*other) == typeid(*effect) ? 1 : 0;
            }
            if (waiting > bestWaiting) {
                best = i;
                bestWaiting = waiting;
            }
        }
        if (best == size) {
            break;
        }

        std::array<Effect*, kTrackCount> effects{};
        std::array<float*, kTrackCount> blocks{};
        std::array<std::uint32_t, kTrackCount> members{};
        const Effect& first = *waitingEffect(best);
        const std::type_info& kind = typeid(first);
        std::uint32_t n = 0;
        for (std::uint32_t i = 0; i < size; ++i) {
            Effect* effect = waitingEffect(i);
            if (effect != nullptr && typeid(*effect) == kind) {
                effects[n] = effect;
                blocks[n] = entries[i].track->blockSamples();
                members[n++] = i;
            }
        }
        const Clock::time_point start = costNanoseconds ? Clock::now() : Clock::time_point{};
        effects[0]->processSideBySide(std::span<Effect* const>(effects.data(), n),
                                      std::span<float* const>(blocks.data(), n), count);
        const std::int64_t share = costNanoseconds ? nanosecondsSince(start) / n : 0;
        for (std::uint32_t m = 0; m < n; ++m) {
            ++entries[members[m]].nextSlot;
            if (costNanoseconds) {
                costNanoseconds[members[m]] += share;
            }
        }
    }
    size = 0;
}

}  // namespace Vorn
