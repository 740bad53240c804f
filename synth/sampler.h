// The sample-playing instrument: reads one table of the bank at the note's pitch with linear
// interpolation, once or looping, shaped by a linear attack-decay-sustain-release envelope.
#pragma once

#include <cstdint>
#include <memory>

#include "samples/sample_bank.h"
#include "synth/instrument.h"

namespace Vorn::Instruments {

enum class EnvelopeState : std::int32_t {
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4
};

class Sampler : public Instrument {
public:
    // sample: a table of the bank, never null, with baseFrequency above 0.
    Sampler(const Sample* sample, bool loop);

    float render() override;
    std::unique_ptr<Instrument> clone() const override;
    void start() override;
    void release() override;

    float position = 0.0f;  // read position, in table entries
    EnvelopeState envelopeState = EnvelopeState::Idle;
    float envelopeLevel = 0.0f;

    const Sample* sample() const { return sample_; }
    bool loops() const { return loop_; }

private:
    Sampler(const Sampler& prototype);  // the clone: borrows the prototype's values

    void stepEnvelope();

    const Sample* sample_ = nullptr;
    bool loop_ = false;
};

}  // namespace Vorn::Instruments
