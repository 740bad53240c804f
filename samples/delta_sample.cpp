#include "samples/delta_sample.h"

#include <array>

namespace Vorn {

namespace {

// Every decoded value is one of 256: a wrapped byte, read as signed, over 127.
std::array<float, 256> byteValues() {
    std::array<float, 256> values{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        values[byte] = static_cast<float>(static_cast<std::int8_t>(byte) / 127.0);
    }
    return values;
}

}  // namespace

DecodedSample decodeDeltaSample(const std::uint8_t* bytes, std::uint32_t byteCount) {
    static const std::array<float, 256> kValues = byteValues();
    // Twice the rate: each even value doubles a running value (the running sums wrap modulo
    // 256), each odd one sums two neighbours. The last pair repeats the last doubled value,
    // having no right neighbour.
    const std::uint32_t length = 2 * byteCount;
    DecodedSample result{std::make_unique_for_overwrite<float[]>(length), length};
    float* out = result.data.get();
    std::uint8_t running = bytes[0];
    for (std::uint32_t i = 0; i + 1 < byteCount; ++i) {
        const auto next = static_cast<std::uint8_t>(running + bytes[i + 1]);
        out[2 * i] = kValues[static_cast<std::uint8_t>(running + running)];
        out[2 * i + 1] = kValues[static_cast<std::uint8_t>(running + next)];
        running = next;
    }
    const float last = kValues[static_cast<std::uint8_t>(running + running)];
    out[length - 2] = last;
    out[length - 1] = last;
    return result;
}

}  // namespace Vorn
