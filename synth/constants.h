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

// pi as a float, widened where used: the pan law and several tables depend on this rounding.
inline constexpr float kPi = 3.14159274f;

static_assert(kSampleRateHz == kSampleRate);

}  // namespace Vorn
