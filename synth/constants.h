// System-wide constants of the synthesizer. Every conversion between seconds and samples uses
// the fixed sample rate; nothing asks for it at run time.
#pragma once

#include <cstdint>

namespace Vorn {

inline constexpr std::uint32_t kSampleRate = 44100;
inline constexpr double kSampleRateHz = 44100.0;

inline constexpr std::uint32_t kTrackCount = 16;
inline constexpr std::uint32_t kVoicesPerTrack = 8;
inline constexpr std::uint32_t kEffectSlotsPerTrack = 8;

// The most frames an effect processes in one block: below the shortest delay line of the
// effects (a reverb allpass of 225 samples), so within a block no read depends on a write of
// the same block. A tick of the song has 196 frames.
inline constexpr std::uint32_t kMaxBlockFrames = 224;

// pi as a float, widened where used: the pan law and several tables depend on this rounding.
inline constexpr float kPi = 3.14159274f;

static_assert(kSampleRateHz == kSampleRate);

}  // namespace Vorn
