// song/: the built-in song as data and set-up (score, stored sounds, chains, curves, form); the
// programs that write its data live in composition/ and sound_design/. Includes synth/ down.
//
// What turns the generic synthesizer into the instrument of the built-in song: each track's
// instrument, volume, pan and effect chain, and the parameter curves applied while it renders.
#pragma once

#include <cstdint>

#include "samples/sample_bank.h"
#include "song/automation.h"
#include "synth/synthesizer.h"

namespace Vorn {

// Installs instruments, volumes, pans and effect chains on tracks 0 to 12.
void setupSong(Synthesizer& synthesizer, const SampleBank& bank);

// The song's curves: track 10 rises from silence while the filter at the head of its chain
// opens, between 27.3 s and 57.3 s; track 11 fades out between 126 s and 131 s.
class SongAutomation final : public Automation {
public:
    bool automates(std::uint32_t track) const override;
    void apply(Synthesizer& synthesizer, std::uint32_t track,
               std::uint32_t sampleCount) const override;
    std::int32_t lastAutomatedSlot(std::uint32_t track) const override;
    bool holdsStill(std::uint32_t track, std::uint32_t first, std::uint32_t last) const override;
};

}  // namespace Vorn
