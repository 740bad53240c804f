#include "song/stored_sounds.h"

#include <array>

#include "samples/delta_sample.h"

namespace Vorn {

namespace {
// Provisional stand-ins until the designed sounds are generated: a short decaying click each.
constexpr std::array<std::uint8_t, 8> kProvisionalClick = {40,   0xF0, 0xF4, 0xF8,
                                                           0xFA, 0xFC, 0xFE, 0xFF};
}  // namespace

std::span<const std::uint8_t> storedSoundBytes(std::uint32_t) {
    return kProvisionalClick;
}

void loadDeltaSamples(SampleBank& bank) {
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        const auto bytes = storedSoundBytes(k);
        DecodedSample decoded =
            decodeDeltaSample(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        bank.add(kFirstStoredSoundId + static_cast<std::int32_t>(k), kStoredSoundBaseFrequencyHz,
                 decoded.length, std::move(decoded.data));
    }
}

}  // namespace Vorn
