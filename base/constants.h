// The system-wide constants, at the ground floor every folder may include: the sample rate and
// the figures derived from it, the shape of the synthesizer, and pi as the float the tables
// depend on. Nothing asks for the rate at run time.
#pragma once

#include <cstdint>

namespace Vorn {

inline constexpr std::uint32_t kSampleRate = 44100;
inline constexpr double kSampleRateHz = kSampleRate;
// The highest frequency the rate carries: filter cutoffs are fractions of it, and a chorus
// phase, which spans 2 per cycle, steps by rate / kNyquistHz per sample.
inline constexpr double kNyquistHz = kSampleRate / 2;
// Samples per millisecond as a float, widened where used: 30 ms of chorus line is 1322 samples
// at this rounding, not 1323.
inline constexpr double kSamplesPerMs = static_cast<float>(kSampleRateHz / 1000.0);
inline constexpr std::uint32_t kFramesPerMinute = kSampleRate * 60;

// The score's time grid: a tick is this fraction of a beat, whatever the tempo, and a tick lasts
// kFramesPerMinute / (tempo * kTicksPerBeat) frames, truncated.
inline constexpr std::uint32_t kTicksPerBeat = 96;
// Ticks rendered after the last tick on which score events remained, for the echoes and halls
// to ring out.
inline constexpr std::uint16_t kTailTicks = 1024;

inline constexpr std::uint32_t kTrackCount = 16;
inline constexpr std::uint32_t kVoicesPerTrack = 8;
inline constexpr std::uint32_t kEffectSlotsPerTrack = 8;

// The most frames an effect processes in one block: below the shortest delay line of the
// effects (a reverb allpass, see effects/reverb.h), so within a block no read depends on a write
// of the same block. A tick of the song has 196 frames.
inline constexpr std::uint32_t kMaxBlockFrames = 224;

// pi as a float, widened where used: the pan law and several tables depend on this rounding.
inline constexpr float kPi = 3.14159274f;
// Doubling a float is exact, so this is 2 pi at the same rounding: the pad's transform uses it.
inline constexpr float kTwoPi = 2.0f * kPi;

static_assert(kNyquistHz == 22050.0);
static_assert(kSamplesPerMs == static_cast<double>(44.1f));
static_assert(kFramesPerMinute == 2'646'000);
static_assert(kTwoPi == 6.28318548f);

}  // namespace Vorn
