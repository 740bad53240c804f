#include "synth/track.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "base/lanes.h"

namespace Vorn {

Track::Track() : Parametrable(kParameterCount) {
    setParameter(kVolume, 1.0f);
    setParameter(kPan, 0.5f);
}

void Track::setInstrument(std::unique_ptr<Instrument> prototype) {
    // Clones borrow the old prototype's values: drop them first, then the prototype, so no
    // instrument ever outlives the values it reads.
    for (std::uint32_t slot = kVoicesPerTrack; slot-- > 0;) {
        voices[slot] = Voice{};
    }
    voices[0].instrument = std::move(prototype);
    for (std::uint32_t slot = 1; slot < kVoicesPerTrack; ++slot) {
        voices[slot].instrument = voices[0].instrument->clone();
    }
    // Exactly the class, not a subclass, so the direct call is the call render would make.
    const bool allSamplers = std::all_of(voices.begin(), voices.end(), [](const Voice& v) {
        const Instrument& instrument = *v.instrument;
        return typeid(instrument) == typeid(Instruments::Sampler);
    });
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        samplers[slot] = allSamplers
                             ? static_cast<Instruments::Sampler*>(voices[slot].instrument.get())
                             : nullptr;
    }
}

void Track::setEffect(std::uint32_t slot, std::unique_ptr<Effect> effect) {
    if (slot >= kEffectSlotsPerTrack) {
        return;
    }
    effects[slot] = std::move(effect);
}

float Track::velocityToGain(std::int32_t velocity) {
    const float g = static_cast<float>(velocity / 127.0);
    return static_cast<float>(static_cast<double>(g) * g);
}

void Track::noteOn(std::int32_t note, std::int32_t velocity) {
    if (!hasInstrument()) {
        return;
    }
    // The smallest counter wins; ties go to the lowest slot.
    std::int32_t minimum = kNoteOnAge + 1;
    Voice* chosen = nullptr;
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        if (voices[slot].age < minimum) {
            minimum = voices[slot].age;
            chosen = &voices[slot];
        }
    }
    chosen->instrument->noteOn(note, velocityToGain(velocity));
    chosen->note = note;
    chosen->age = kNoteOnAge;
}

void Track::noteOff(std::int32_t note) {
    if (!hasInstrument()) {
        return;
    }
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        Voice& voice = voices[slot];
        if (voice.note == note) {
            voice.instrument->gate = false;
            voice.instrument->release();
            voice.note = 0;
        }
    }
}

void Track::render(float& left, float& right) {
    if (!hasInstrument()) {
        return;
    }
    const float sum = runEffects(sumVoices(), 0, kEffectSlotsPerTrack);

    const double volume = values[kVolume];
    const float angle = static_cast<float>(static_cast<double>(values[kPan]) * kPi * 0.5);
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    left = static_cast<float>(left + (static_cast<double>(c) * sum) * volume);
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    right = static_cast<float>(right + (static_cast<double>(s) * sum) * volume);
}

Track::PanLaw Track::panLaw() {
    const auto compute = [pan = values[kPan]] {
        const float angle = static_cast<float>(static_cast<double>(pan) * kPi * 0.5);
        return PanLaw{static_cast<float>(std::cos(static_cast<double>(angle))),
                      static_cast<float>(std::sin(static_cast<double>(angle)))};
    };
    return panLawMemo.get(values[kPan], compute);
}

std::uint32_t Track::beginBlock(std::uint32_t count) {
    sumVoicesBlock(count, blockSums.data());
    panPerFrame = false;
    return 0;
}

// Each frame's output is formed in double as render forms it and added to the running sums with
// one rounding to float, as render adds it; the pan law's factors are render's for the same pan.
void Track::endBlock(std::uint32_t count, float* left, float* right) {
    if (panPerFrame) {
        for (std::uint32_t f = 0; f < count; ++f) {
            const double volume = blockVolumes[f];
            left[f] = static_cast<float>(
                left[f] + (static_cast<double>(blockCosines[f]) * blockSums[f]) * volume);
            right[f] = static_cast<float>(
                right[f] + (static_cast<double>(blockSines[f]) * blockSums[f]) * volume);
        }
        return;
    }
    const PanLaw law = panLaw();
    Lanes::dispatch([&](auto lanes) {
        panBlock<decltype(lanes)>(count, left, right, law.cosine, law.sine, values[kVolume]);
    });
}

// endBlock's pan at one volume and pan law, kFloatLanes frames at a time in lanes with the same
// operations in each lane.
template <typename L>
void Track::panBlock(std::uint32_t count, float* left, float* right, double cosine, double sine,
                     double volume) const {
    using namespace Lanes;
    using Floats = typename L::Floats;
    std::uint32_t f = 0;
    for (; f + L::kFloatLanes <= count; f += L::kFloatLanes) {
        const Floats samples = loadAs<Floats>(&blockSums[f]);
        const auto low = widenLow(samples);
        const auto high = widenHigh(samples);
        const Floats sumsLeft = loadAs<Floats>(left + f);
        const Floats sumsRight = loadAs<Floats>(right + f);
        storeFrom(left + f, narrow(widenLow(sumsLeft) + (cosine * low) * volume,
                                   widenHigh(sumsLeft) + (cosine * high) * volume));
        storeFrom(right + f, narrow(widenLow(sumsRight) + (sine * low) * volume,
                                    widenHigh(sumsRight) + (sine * high) * volume));
    }
    for (; f < count; ++f) {
        left[f] = static_cast<float>(left[f] + (cosine * blockSums[f]) * volume);
        right[f] = static_cast<float>(right[f] + (sine * blockSums[f]) * volume);
    }
}

float Track::sumVoices() {
    float sum = 0.0f;
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        Voice& voice = voices[slot];
        voice.instrument->stepGlide();
        sum = static_cast<float>(static_cast<double>(voice.instrument->render()) + sum);
        --voice.age;
    }
    return sum;
}

float Track::runEffects(float sum, std::uint32_t firstSlot, std::uint32_t endSlot) {
    for (std::uint32_t slot = firstSlot; slot < endSlot; ++slot) {
        if (effects[slot]) {
            sum = effects[slot]->process(sum);
        }
    }
    return sum;
}

void Track::sumVoicesBlock(std::uint32_t count, float* sums) {
    if (samplers[0] == nullptr) {
        for (std::uint32_t f = 0; f < count; ++f) {
            sums[f] = sumVoices();
        }
        return;
    }
    // Voice by voice: each frame's sum still adds the voices in slot order, and the voices are
    // independent of each other.
    std::fill(sums, sums + count, 0.0f);
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        Voice& voice = voices[slot];
        Instruments::Sampler& sampler = *samplers[slot];
        voice.age -= static_cast<std::int32_t>(count);
        if (sampler.silentUntilNoteOn() && sampler.glideProgress >= 1.0f) {
            // Only a note-on wakes a voice, so it stays silent through the block and adds +0,
            // which changes no bit: sums start at +0, and a float sum is never rounded to -0
            // unless both terms are -0. Its glide step sets progress to 1 once it
            // is at or past 1, and from then on computes the same frequency again: two steps leave
            // the state that count steps leave.
            for (std::uint32_t f = 0; f < std::min(count, 2u); ++f) {
                sampler.stepGlide();
            }
            continue;
        }
        sampler.addBlock(count, sums);
    }
}

}  // namespace Vorn
