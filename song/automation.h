// The parameter curves applied while a song renders, described track by track: what they set for
// a frame on one track touches only that track and its effects, so tracks can render one after
// the other, and a block of a track can be rendered at once where its curves hold still. Both
// render paths and every tool go through this one description.
#pragma once

#include <cstdint>

#include "base/constants.h"
#include "synth/synthesizer.h"

namespace Vorn {

class Automation {
public:
    virtual ~Automation() = default;

    // Whether apply changes anything of the track.
    virtual bool automates(std::uint32_t track) const = 0;
    // Sets the track's automated parameters for the frame that follows sampleCount rendered
    // frames, through setParameter: its volume and pan and its effects' parameters, never an
    // instrument. What it sets depends on its arguments alone, so it may run more than once for
    // a frame.
    virtual void apply(Synthesizer& synthesizer, std::uint32_t track,
                       std::uint32_t sampleCount) const = 0;
    // The last effect slot of the track whose parameters apply changes; -1 when it changes only
    // volume and pan. The later slots can then run a block at once.
    virtual std::int32_t lastAutomatedSlot(std::uint32_t track) const = 0;
    // Whether apply sets the same values for every sampleCount from first to last, so that
    // applying it for first alone does the same as applying it frame by frame.
    virtual bool holdsStill(std::uint32_t track, std::uint32_t first, std::uint32_t last) const = 0;

    // The whole automation for one frame: every automated track, in track order.
    void applyAll(Synthesizer& synthesizer, std::uint32_t sampleCount) const {
        for (std::uint32_t t = 0; t < kTrackCount; ++t) {
            if (automates(t)) {
                apply(synthesizer, t, sampleCount);
            }
        }
    }
};

// A song without curves.
class NoAutomation final : public Automation {
public:
    bool automates(std::uint32_t) const override { return false; }
    void apply(Synthesizer&, std::uint32_t, std::uint32_t) const override {}
    std::int32_t lastAutomatedSlot(std::uint32_t) const override { return -1; }
    bool holdsStill(std::uint32_t, std::uint32_t, std::uint32_t) const override { return true; }
};

}  // namespace Vorn
