// The abstract voice: turns a note number into an equal-tempered frequency (A4 = note 69 =
// 440 Hz, plus a transpose in semitones), glides toward it when glide is on, and holds the
// note's velocity gain and gate. A concrete instrument renders one mono sample per frame.
#pragma once

#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "synth/parametrable.h"

namespace Vorn {

class Instrument : public Parametrable {
public:
    // Parameter indices shared by every instrument; the base class reads the first two.
    static constexpr std::uint32_t kGlideTime = 0;     // seconds
    static constexpr std::uint32_t kTranspose = 1;     // semitones
    static constexpr std::uint32_t kAttackTime = 2;    // seconds
    static constexpr std::uint32_t kDecayTime = 3;     // seconds
    static constexpr std::uint32_t kSustainLevel = 4;  // 0 to 1
    static constexpr std::uint32_t kReleaseTime = 5;   // seconds
    static constexpr std::uint32_t kParameterCount = 6;

    Instrument();
    virtual ~Instrument() = default;

    // One mono output sample at the sample rate, from currentFrequency, gain, gate and the
    // parameters.
    virtual float render() = 0;
    // A new idle instrument of the same class that reads this one's parameter values.
    virtual std::unique_ptr<Instrument> clone() const = 0;
    // Hooks at the end of every note-on and at every note-off of the voice's note.
    virtual void start() {}
    virtual void release() {}

    void noteOn(std::int32_t note, float gain);

    // Steps the glide by one frame: sets currentFrequency from the progress, then advances it.
    void stepGlide();

    float previousFrequency = 0.0f;  // Hz: where a glide starts
    float targetFrequency = 0.0f;    // Hz: the frequency of the last note-on
    float currentFrequency = 0.0f;   // Hz: what render plays
    float velocityGain = 0.0f;
    bool gate = false;
    std::int32_t glideEnabled = 0;
    // With progress 1 a fresh voice never divides by a glide time of 0 before its first note.
    float glideProgress = 1.0f;

protected:
    // The copy a clone starts from: borrows the prototype's values, copies its glide flag.
    explicit Instrument(const Instrument& prototype);
};

// Inline: the track calls it for every voice in every frame.
inline void Instrument::stepGlide() {
    const double progress = glideProgress;
    currentFrequency =
        static_cast<float>((1.0 - progress) * previousFrequency + progress * targetFrequency);
    if (progress >= 1.0) {
        glideProgress = 1.0f;
    } else {
        glideProgress = static_cast<float>(
            progress + 1.0 / (static_cast<double>(values[kGlideTime]) * kSampleRateHz));
    }
}

}  // namespace Vorn
