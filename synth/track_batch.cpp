/*
 * Runs the remaining effects of several begun track blocks, each entry keeping a cursor nextSlot
 * into its track's slots. runAlone advances it over plain effects and stops on one with a
 * side-by-side routine. waitingEntries turns the stopped entries into a bit mask, sideBySideGroup
 * picks those sharing one routine, and runSideBySide calls that routine once for the group and
 * moves each entry past it.
 */
#include "synth/track_batch.h"

#include <bit>
#include <span>

namespace Vorn {

void TrackBatch::add(Track& track, std::uint32_t firstSlot) {
    entries[size++] = {&track, firstSlot};
}

void TrackBatch::runAlone(std::uint32_t entry, std::uint32_t count) {
    Entry& e = entries[entry];
    // Returns with nextSlot still on the side-by-side effect, so the group stage finds it; empty
    // slots are skipped.
    for (; e.nextSlot < kEffectSlotsPerTrack; ++e.nextSlot) {
        Effect* effect = e.track->effect(e.nextSlot);
        if (effect == nullptr) {
            continue;
        }
        if (effect->sideBySide() != nullptr) {
            return;
        }
        effect->processBlock(e.track->blockSamples(), count);
    }
}

std::uint32_t TrackBatch::waitingEntries() const {
    std::uint32_t waiting = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // runAlone stops only at an effect that runs side by side, or past the last slot.
        waiting |= entries[i].nextSlot < kEffectSlotsPerTrack ? 1u << i : 0u;
    }
    return waiting;
}

std::uint32_t TrackBatch::sideBySideGroup(std::uint32_t waiting) const {
    const auto effectOf = [&](std::uint32_t i) {
        return entries[i].track->effect(entries[i].nextSlot);
    };
    // The lowest waiting entry's routine leads: waiting 0b1010 picks entry 1. waiting must be
    // nonzero.
    const Effect::SideBySide routine =
        effectOf(static_cast<std::uint32_t>(std::countr_zero(waiting)))->sideBySide();
    std::uint32_t group = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (((waiting >> i) & 1u) != 0 && effectOf(i)->sideBySide() == routine) {
            group |= 1u << i;
        }
    }
    return group;
}

void TrackBatch::runSideBySide(std::uint32_t group, std::uint32_t count) {
    std::array<Effect*, kTrackCount> effects{};
    std::array<float*, kTrackCount> blocks{};
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (((group >> i) & 1u) != 0) {
            Entry& e = entries[i];
            effects[n] = e.track->effect(e.nextSlot);
            blocks[n++] = e.track->blockSamples();
            ++e.nextSlot;
        }
    }
    // The group always holds the leading entry, so n is at least 1.
    effects[0]->sideBySide()(std::span<Effect* const>(effects.data(), n),
                             std::span<float* const>(blocks.data(), n), count);
}

}  // namespace Vorn
