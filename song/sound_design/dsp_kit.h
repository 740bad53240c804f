// The building blocks the stored sounds are made of: a deterministic noise source, oscillators,
// a state-variable filter and envelope shapes. Offline code for the sound-design generator only;
// none of it runs in the player.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/constants.h"

namespace SoundDesign {

inline constexpr double kRateHz = Vorn::kSampleRateHz;
inline constexpr double kTwoPi = 6.283185307179586;

// White noise in [-1, 1) from a 32-bit xorshift: the same sequence on every build, and
// independent of the player's own generator.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state = 1;
};

// Sine oscillator whose frequency may change every sample (pitch sweeps).
class SineOscillator {
public:
    // The phase of the value next() returns next, in radians.
    double phase() const { return phase_; }
    double next(double frequencyHz) {
        const double out = std::sin(phase_);
        phase_ += kTwoPi * frequencyHz / kRateHz;
        if (phase_ > kTwoPi) {
            phase_ -= kTwoPi;
        }
        return out;
    }

private:
    double phase_ = 0.0;
};

// Band-limited sawtooth (polyBLEP): a bright, clean edge without the fold-back of a naive ramp.
class SawOscillator {
public:
    explicit SawOscillator(double startPhase = 0.0) : phase(startPhase) {}
    double next(double frequencyHz) {
        const double step = frequencyHz / kRateHz;
        double out = 2.0 * phase - 1.0;
        out -= blep(phase, step);
        phase += step;
        if (phase >= 1.0) {
            phase -= 1.0;
        }
        return out;
    }

private:
    // Polynomial correction around the discontinuity at phase 0.
    static double blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double phase = 0.0;  // 0 to 1
};

// Naive square wave: its aliasing is welcome in metallic sounds, where inharmonic fold-back
// thickens the cluster.
class SquareOscillator {
public:
    explicit SquareOscillator(double frequencyHz) : step(frequencyHz / kRateHz) {}
    double next() {
        const double out = phase < 0.5 ? 1.0 : -1.0;
        phase += step;
        if (phase >= 1.0) {
            phase -= 1.0;
        }
        return out;
    }

private:
    double step = 0.0;
    double phase = 0.0;
};

// Trapezoidal state-variable filter (12 dB/octave) with low, band and high outputs; the band
// output is scaled to unity gain at the centre.
class Svf {
public:
    struct Outputs {
        double low = 0.0;
        double band = 0.0;
        double high = 0.0;
    };

    Svf(double cutoffHz, double q) { tune(cutoffHz, q); }

    void tune(double cutoffHz, double q) {
        g = std::tan(kTwoPi * 0.5 * cutoffHz / kRateHz);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Outputs process(double in) {
        const double v3 = in - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return {v2, k * v1, in - k * v1 - v2};
    }

    double low(double in) { return process(in).low; }
    double band(double in) { return process(in).band; }
    double high(double in) { return process(in).high; }

private:
    double g = 0.0;
    double k = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double ic1 = 0.0;
    double ic2 = 0.0;
};

// Exponential decay with time constant tauSeconds, starting at startSeconds (1 before it).
inline double decayFrom(double tSeconds, double startSeconds, double tauSeconds) {
    return tSeconds < startSeconds ? 1.0 : std::exp(-(tSeconds - startSeconds) / tauSeconds);
}

// Linear rise from 0 to 1 over riseSeconds.
inline double rise(double tSeconds, double riseSeconds) {
    return tSeconds >= riseSeconds ? 1.0 : tSeconds / riseSeconds;
}

// Raised-cosine fade to exactly 0 over the last fadeSeconds of a sound lasting totalSeconds.
inline double fadeOut(double tSeconds, double totalSeconds, double fadeSeconds) {
    const double left = totalSeconds - tSeconds;
    if (left >= fadeSeconds) {
        return 1.0;
    }
    if (left <= 0.0) {
        return 0.0;
    }
    return 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * left / fadeSeconds);
}

// Gentle saturation, normalised so that drive changes the colour, not the peak.
inline double saturate(double x, double drive) {
    return std::tanh(drive * x) / std::tanh(drive);
}

// Cents to a frequency ratio.
inline double cents(double c) {
    return std::pow(2.0, c / 1200.0);
}

}  // namespace SoundDesign
