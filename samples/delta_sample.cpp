#include "samples/delta_sample.h"

#include <vector>

namespace Vorn {

DecodedSample decodeDeltaSample(const std::uint8_t* bytes, std::uint32_t byteCount) {
    // Running sums, modulo 256.
    std::vector<std::uint8_t> running(byteCount);
    running[0] = bytes[0];
    for (std::uint32_t i = 1; i < byteCount; ++i) {
        running[i] = static_cast<std::uint8_t>(running[i - 1] + bytes[i]);
    }

    // Twice the rate: each even value doubles a running value, each odd one sums two neighbours.
    // The last pair repeats the last doubled value, having no right neighbour.
    const std::uint32_t length = 2 * byteCount;
    std::vector<std::uint8_t> doubled(length);
    for (std::uint32_t i = 0; i + 1 < byteCount; ++i) {
        doubled[2 * i] = static_cast<std::uint8_t>(running[i] + running[i]);
        doubled[2 * i + 1] = static_cast<std::uint8_t>(running[i] + running[i + 1]);
    }
    const auto last = static_cast<std::uint8_t>(running[byteCount - 1] + running[byteCount - 1]);
    doubled[length - 2] = last;
    doubled[length - 1] = last;

    DecodedSample result{std::make_unique<float[]>(length), length};
    for (std::uint32_t i = 0; i < length; ++i) {
        result.data[i] = static_cast<float>(static_cast<std::int8_t>(doubled[i]) / 127.0);
    }
    return result;
}

}  // namespace Vorn
