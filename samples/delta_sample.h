// Decoder of the stored sounds: 8-bit delta-coded values, decoded at twice the stored rate by
// linear interpolation (with a gain of 2) and scaled by 1/127.
#pragma once

#include <cstdint>
#include <memory>

namespace Vorn {

struct DecodedSample {
    std::unique_ptr<float[]> data;
    std::uint32_t length = 0;  // twice the stored byte count
};

// bytes: byteCount >= 1 delta-coded bytes; all arithmetic before scaling wraps modulo 256.
DecodedSample decodeDeltaSample(const std::uint8_t* bytes, std::uint32_t byteCount);

}  // namespace Vorn
