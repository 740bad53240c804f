// The level meters of the status line: per channel, the peak of what was heard since the last
// reading in decibels of full scale, falling back slowly between peaks, as the meters of a mixing
// desk do, so that a short hit stays in sight for a moment.
#pragma once

#include <cstdint>
#include <span>

namespace Vorn {

class PeakMeter {
public:
    // Below this the meter shows nothing: 48 dB is what a line of a dozen cells can show.
    static constexpr double kFloorDb = -48.0;
    // Full scale: a louder peak (the WAV would clamp it) shows as full scale.
    static constexpr double kCeilingDb = 0.0;
    // A full-scale peak falls back to nothing in two seconds.
    static constexpr double kFallDbPerSecond = 24.0;

    void hear(float sample);
    // The level to show, elapsedMilliseconds after the previous reading: the peak heard since,
    // or the previous level fallen back meanwhile, whichever is higher; between the floor and
    // the ceiling.
    double read(std::uint32_t elapsedMilliseconds);

private:
    float peak = 0.0f;
    double levelDb = kFloorDb;
};

// Both channels of interleaved stereo frames.
struct StereoPeakMeter {
    void hear(std::span<const float> frames) {
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            left.hear(frames[i]);
            right.hear(frames[i + 1]);
        }
    }

    PeakMeter left;
    PeakMeter right;
};

}  // namespace Vorn
