// The WAV format the program writes, in one place: stereo at 44,100 Hz as 16-bit PCM (the song)
// or 32-bit float (the stems); the header for a number of frames, the sizes, the conversion of a
// sample to 16 bits, and the buffered writer that the file and the stream share.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Vorn {

enum class WavEncoding {
    Pcm16,    // format 1: clamped to full scale, the song as everyone plays it
    Float32,  // format 3: every rendered float as it is
};

// A format other than PCM has an extension size in its format chunk and a fact chunk.
constexpr std::uint32_t wavHeaderBytes(WavEncoding encoding) {
    return encoding == WavEncoding::Pcm16 ? 44 : 58;
}

// Two 16-bit samples, or two 32-bit floats.
constexpr std::uint32_t wavBytesPerFrame(WavEncoding encoding) {
    return encoding == WavEncoding::Pcm16 ? 4 : 8;
}

// The data size the header of frames frames states: the 32-bit fields cannot state more than
// 4 GiB with the header, and a longer file keeps the largest size they can.
std::uint32_t wavDataSizeField(WavEncoding encoding, std::uint64_t frames);

// The header of a file of frames frames in the encoding (wavHeaderBytes long). Its size fields
// are 32-bit sums, as the fields are.
std::vector<std::uint8_t> wavHeader(WavEncoding encoding, std::uint64_t frames);

// One sample as 16-bit PCM: clamped to [-1, 1] as a float, times 32767, truncated.
std::int16_t toPcm16(float sample);

// What a partial WAV holds, for messages: "the first 37.21 s (1640961 frames)".
std::string describeWavHeld(std::uint64_t frames);

// Converts blocks of float samples into a WAV's sample bytes and hands them on in large writes,
// a few hundred for the whole song.
class WavSampleWriter {
public:
    // Sends bytes on; false when they did not all go out, which the sender has noted.
    using Send = std::function<bool(std::span<const std::uint8_t>)>;

    WavSampleWriter(WavEncoding encoding, Send send);

    // False when a send failed; the writer then takes nothing more.
    bool write(std::span<const float> block);
    // Sends the bytes that wait. False when that failed.
    bool flush();
    // Samples of the blocks taken so far, sent or waiting.
    std::uint64_t samplesTaken() const { return samples; }

private:
    WavEncoding encoding;
    Send send;
    std::vector<std::uint8_t> pending;
    std::size_t pendingBytes = 0;
    std::uint64_t samples = 0;
    bool failed = false;
};

}  // namespace Vorn
