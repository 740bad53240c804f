#include "output/wav_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/constants.h"

namespace Vorn {

namespace {

constexpr std::uint32_t kChannels = 2;
constexpr float kFullScale = 32767.0f;  // symmetric full scale: -32768 never occurs
// Converted samples go out in writes of this size: a few hundred for the whole song. It holds a
// whole number of samples of either size.
constexpr std::size_t kPendingBytes = 64 * 1024;
static_assert(kPendingBytes % 4 == 0);

void putLittleEndian(std::uint8_t* at, std::uint32_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::uint32_t wavDataSizeField(WavEncoding encoding, std::uint64_t frames) {
    // The RIFF size counts the data and the header after its first 8 bytes.
    const std::uint64_t largest =
        std::numeric_limits<std::uint32_t>::max() - (wavHeaderBytes(encoding) - 8u);
    return static_cast<std::uint32_t>(std::min(frames * wavBytesPerFrame(encoding), largest));
}

std::vector<std::uint8_t> wavHeader(WavEncoding encoding, std::uint64_t frames) {
    const bool pcm = encoding == WavEncoding::Pcm16;
    const std::uint32_t headerBytes = wavHeaderBytes(encoding);
    const std::uint32_t bytesPerFrame = wavBytesPerFrame(encoding);
    const std::uint32_t dataSize = wavDataSizeField(encoding, frames);
    std::vector<std::uint8_t> h(headerBytes, 0);
    std::memcpy(&h[0], "RIFF", 4);
    putLittleEndian(&h[4], dataSize + (headerBytes - 8), 4);  // 32-bit arithmetic, as the field
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLittleEndian(&h[16], pcm ? 16 : 18, 4);                  // format chunk size
    putLittleEndian(&h[20], pcm ? 1 : 3, 2);                    // PCM or IEEE float
    putLittleEndian(&h[22], kChannels, 2);                      // channels
    putLittleEndian(&h[24], kSampleRate, 4);                    // frames per second
    putLittleEndian(&h[28], kSampleRate * bytesPerFrame, 4);    // bytes per second
    putLittleEndian(&h[32], bytesPerFrame, 2);                  // bytes per frame
    putLittleEndian(&h[34], 8 * bytesPerFrame / kChannels, 2);  // bits per sample
    std::size_t at = 36;
    if (!pcm) {
        putLittleEndian(&h[36], 0, 2);  // no extension
        std::memcpy(&h[38], "fact", 4);
        putLittleEndian(&h[42], 4, 4);                         // fact chunk size
        putLittleEndian(&h[46], dataSize / bytesPerFrame, 4);  // frames
        at = 50;
    }
    std::memcpy(&h[at], "data", 4);
    putLittleEndian(&h[at + 4], dataSize, 4);
    return h;
}

std::int16_t toPcm16(float sample) {
    // Comparisons with a NaN are false, so a NaN passes the clamp unchanged.
    float clamped = sample;
    if (sample < -1.0f) {
        clamped = -1.0f;
    } else if (sample > 1.0f) {
        clamped = 1.0f;
    }
    const double scaled = static_cast<double>(clamped) * kFullScale;
    // Converting a NaN to an integer is undefined; it is written as silence.
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

std::string describeWavHeld(std::uint64_t frames) {
    char text[96];
    std::snprintf(text, sizeof text, "the first %.2f s (%llu frames)",
                  static_cast<double>(frames) / kSampleRate,
                  static_cast<unsigned long long>(frames));
    return text;
}

WavSampleWriter::WavSampleWriter(WavEncoding encoding, Send send)
    : encoding(encoding), send(std::move(send)), pending(kPendingBytes, 0) {}

bool WavSampleWriter::write(std::span<const float> block) {
    if (failed) {
        return false;
    }
    for (const float sample : block) {
        if (pendingBytes == pending.size() && !flush()) {
            return false;
        }
        if (encoding == WavEncoding::Pcm16) {
            putLittleEndian(&pending[pendingBytes], static_cast<std::uint16_t>(toPcm16(sample)), 2);
            pendingBytes += 2;
        } else {
            putLittleEndian(&pending[pendingBytes], std::bit_cast<std::uint32_t>(sample), 4);
            pendingBytes += 4;
        }
    }
    samples += block.size();
    return true;
}

bool WavSampleWriter::flush() {
    if (failed || !send(std::span<const std::uint8_t>(pending.data(), pendingBytes))) {
        failed = true;
        return false;
    }
    pendingBytes = 0;
    return true;
}

}  // namespace Vorn
