// Checksums of a whole rendering of the built-in song: 64-bit FNV-1a over the bits of every
// rendered float and over the bytes of the WAV file those floats make.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "output/wav_format.h"
#include "render/offline_song.h"

namespace Vorn::Testing {

class Fnv1a {
public:
    void add(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash = (hash ^ bytes[i]) * kPrime;
        }
    }
    std::uint64_t value() const { return hash; }

private:
    static constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t hash = kOffsetBasis;
};

struct SongChecksums {
    std::uint64_t frames = 0;
    std::uint64_t floats = 0;  // every float's bits, little-endian, in block order
    std::uint64_t wav = 0;     // the WAV file: header with the true sizes, then 16-bit samples
};

// Renders the song to its end through loop.
inline SongChecksums renderChecksums(TickLoop& loop) {
    std::vector<float> block(std::size_t{loop.framesPerTick()} * 2);
    std::vector<std::uint8_t> pcm;  // the WAV file's sample bytes, kept until the end
    Fnv1a floats;
    SongChecksums result;
    while (loop.renderTick(block.data())) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &block[i], sizeof bits);
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
            floats.add(bytes, 4);
            const auto value = static_cast<std::uint16_t>(toPcm16(block[i]));
            pcm.push_back(static_cast<std::uint8_t>(value));  // low byte first
            pcm.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        result.frames += loop.framesPerTick();
    }
    // The header goes first in the file but carries the sizes known only at the end.
    Fnv1a wav;
    const auto header = wavHeader(WavEncoding::Pcm16, result.frames);
    wav.add(header.data(), header.size());
    wav.add(pcm.data(), pcm.size());
    result.floats = floats.value();
    result.wav = wav.value();
    return result;
}

}  // namespace Vorn::Testing
