// The five stored sounds of the song, kept as delta-coded bytes in the program, and the step
// that decodes them into the bank as ids 100 to 104.
#pragma once

#include <cstdint>
#include <span>

#include "samples/sample_bank.h"

namespace Vorn {

inline constexpr std::int32_t kFirstStoredSoundId = 100;
inline constexpr std::uint32_t kStoredSoundCount = 5;
// Decoded at twice the stored rate, so note 69 (440 Hz) reads one stored value per frame.
inline constexpr float kStoredSoundBaseFrequencyHz = 440.0f;

// The delta-coded bytes of stored sound k (id 100 + k).
std::span<const std::uint8_t> storedSoundBytes(std::uint32_t k);

// Decodes the five stored sounds and adds them to the bank, ids 100 to 104 in order.
void loadDeltaSamples(SampleBank& bank);

}  // namespace Vorn
