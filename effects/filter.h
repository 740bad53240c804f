// Resonant multimode filter: a two-integrator state-variable filter run twice per sample (double
// sampling), its damping bounded for stability, a cubic drive on the band-pass state, and a
// weighted mix of the low, band, high, notch and peak outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "effects/effect.h"

namespace Vorn::Effects {

class Filter : public Effect {
public:
    // Mix weights of the five outputs.
    static constexpr std::uint32_t kLow = 0;
    static constexpr std::uint32_t kBand = 1;
    static constexpr std::uint32_t kHigh = 2;
    static constexpr std::uint32_t kNotch = 3;
    static constexpr std::uint32_t kPeak = 4;
    static constexpr std::uint32_t kCutoff = 5;     // fraction of 22050 Hz
    static constexpr std::uint32_t kResonance = 6;  // 0 strongest damping, 1 none
    static constexpr std::uint32_t kDrive = 7;      // strength of the cubic saturation
    static constexpr std::uint32_t kParameterCount = 8;

    Filter();

    void onParametersChanged() override;
    float process(float input) override;
    // process sample by sample, with the arithmetic skipped for a block of zeros while the
    // filter is at rest.
    void processBlock(float* samples, std::uint32_t count) override;
    // Whether the integrators are at rest with coefficients that keep them there while the
    // input is zero (see processBlock).
    bool atRest() const;
    // Each sample waits on the one before through two dependent iterations; filters of several
    // tracks run in vector lanes, one filter per lane, at about the cost of one. Every effect
    // given is a Filter.
    SideBySide sideBySide() const override { return &processSideBySide; }
    static void processSideBySide(std::span<Effect* const> effects, std::span<float* const> blocks,
                                  std::uint32_t count);

    float lowOutput() const { return lowOutput_; }
    float bandOutput() const { return bandOutput_; }
    float highOutput() const { return highOutput_; }
    float notchOutput() const { return notchOutput_; }
    float peakOutput() const { return peakOutput_; }
    float driveCoefficient() const { return driveCoefficient_; }
    float frequencyCoefficient() const { return frequencyCoefficient_; }
    float cutoffHz() const { return cutoffHz_; }
    float dampingCoefficient() const { return dampingCoefficient_; }

private:
    // What process returns for a zero input at rest.
    float restingOutput(float input) const;

    // The settings and carried state into a lane of a filter state (see filter.cpp), or that
    // lane's state back into the filter, flushed as process stores it.
    template <typename State>
    void loadInto(State& state, std::size_t lane) const;
    template <typename State>
    void storeFrom(const State& state, std::size_t lane);

    // processSideBySide in lanes L (see base/lanes.h), and its kernel: filter k in lane k,
    // kVectors vectors of L's doubles interleaved.
    template <typename L>
    static void processSideBySideIn(std::span<Effect* const> effects,
                                    std::span<float* const> blocks, std::uint32_t count);
    template <typename L, std::size_t kVectors>
    static void processInLanes(std::span<Effect* const> effects, std::span<float* const> blocks,
                               std::uint32_t count);

    // Only the two integrators carry over between samples; the other outputs are recomputed
    // in every iteration before they are read.
    float lowOutput_ = 0.0f;
    float bandOutput_ = 0.0f;
    float highOutput_ = 0.0f;
    float notchOutput_ = 0.0f;
    float peakOutput_ = 0.0f;
    float driveCoefficient_ = 0.0f;
    float frequencyCoefficient_ = 0.0f;  // f, the integrators' gain
    float cutoffHz_ = 0.0f;
    float dampingCoefficient_ = 0.0f;  // q, the damping of the band-pass feedback
};

}  // namespace Vorn::Effects
