/*
 * Keeps the delta-coded byte arrays of the stored sounds in a fixed table and hands them out by
 * index. It also decodes each one into the sample bank under consecutive ids, starting at
 * kFirstStoredSoundId.
 */
#include "song/stored_sounds.h"

#include <array>

#include "samples/delta_sample.h"

namespace Vorn {

namespace {
// The delta-coded bytes, written at build time by the sound design
// (song/sound_design/design_sounds.cpp): kick, clap, hats, crash and vocal stab.
#include "generated/stored_sounds.inc"

constexpr std::array<std::span<const std::uint8_t>, kStoredSoundCount> kStoredSounds = {
    kStoredSound100, kStoredSound101, kStoredSound102, kStoredSound103, kStoredSound104,
};
static_assert(sizeof(kStoredSound100) == 8192 && sizeof(kStoredSound101) == 8192 &&
              sizeof(kStoredSound102) == 16384 && sizeof(kStoredSound103) == 32768 &&
              sizeof(kStoredSound104) == 32892);
}  // namespace

std::span<const std::uint8_t> storedSoundBytes(std::uint32_t k) {
    // An index at or past kStoredSoundCount yields an empty span instead of reading past the
    // table.
    return k < kStoredSoundCount ? kStoredSounds[k] : std::span<const std::uint8_t>{};
}

void loadDeltaSamples(SampleBank& bank) {
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        const auto bytes = storedSoundBytes(k);
        DecodedSample decoded =
            decodeDeltaSample(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // Sound k gets id kFirstStoredSoundId + k, so k = 3 gives 103. The decoded buffer is then
        // moved into the bank.
        bank.add(kFirstStoredSoundId + static_cast<std::int32_t>(k), kStoredSoundBaseFrequencyHz,
                 decoded.length, std::move(decoded.data));
    }
}

}  // namespace Vorn
