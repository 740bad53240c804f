// The effect stage of several tracks' blocks, between Track::beginBlock and Track::endBlock: each
// track's remaining effects run in slot order, alone up to its next effect that runs side by side
// (a filter or a reverb); then every such effect of one class that the tracks wait on runs
// together; and so on until every chain is done. Each effect runs on its own track's block in slot
// order, so every track gets the bits it would get alone. Timing the stages is the caller's
// business.
#pragma once

#include <array>
#include <cstdint>

#include "base/constants.h"
#include "effects/effect.h"
#include "synth/track.h"

namespace Vorn {

class TrackBatch {
public:
    // Runs a stage: the default caller just runs it.
    struct RunStage {
        template <typename Stage>
        void operator()(std::uint32_t /*entries*/, Stage&& stage) const {
            stage();
        }
    };

    // A track whose block has begun; slots from firstSlot on are still to run. At most
    // kTrackCount tracks, each once.
    void add(Track& track, std::uint32_t firstSlot);

    // Runs every added track's remaining effects over count samples of its block, then forgets
    // the tracks. Each stage runs through around(entries, stage), which calls stage(): entries
    // has bit i set for the i-th added track that the stage works on, so a caller can time the
    // stages and charge each track its share.
    template <typename AroundStage = RunStage>
    void runEffects(std::uint32_t count, AroundStage&& around = {});

private:
    // The entry's effects from its next slot up to its next one that runs side by side.
    void runAlone(std::uint32_t entry, std::uint32_t count);
    // The entries whose next effect runs side by side.
    std::uint32_t waitingEntries() const;
    // Of the waiting entries, those whose effect takes the first one's routine, which then runs
    // them all; each moves on past it. Returns them.
    std::uint32_t sideBySideGroup(std::uint32_t waiting) const;
    void runSideBySide(std::uint32_t group, std::uint32_t count);

    struct Entry {
        Track* track = nullptr;
        std::uint32_t nextSlot = 0;
    };
    std::array<Entry, kTrackCount> entries{};
    std::uint32_t size = 0;
    static_assert(kTrackCount <= 32, "entries are bits of a 32-bit mask");
};

template <typename AroundStage>
void TrackBatch::runEffects(std::uint32_t count, AroundStage&& around) {
    for (;;) {
        for (std::uint32_t i = 0; i < size; ++i) {
            around(1u << i, [&] { runAlone(i, count); });
        }
        const std::uint32_t waiting = waitingEntries();
        if (waiting == 0) {
            break;
        }
        const std::uint32_t group = sideBySideGroup(waiting);
        around(group, [&] { runSideBySide(group, count); });
    }
    size = 0;
}

}  // namespace Vorn
