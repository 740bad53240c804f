// The WAV file sink: stereo at 44,100 Hz, 16-bit PCM (the song) or 32-bit float (the stems,
// which must add up to the mix). It is written into a temporary file beside its name and renamed
// over the name only once its header states what it holds, so the name never shows a file that
// claims more than it has, whatever stops the run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/audio_sink.h"

namespace Vorn {

enum class WavEncoding {
    Pcm16,    // format 1: clamped to full scale, the song as everyone plays it
    Float32,  // format 3: every rendered float as it is
};

class WavFile : public AudioSink {
public:
    static constexpr std::uint32_t kHeaderBytes = 44;
    static constexpr std::uint32_t kBytesPerFrame = 4;  // two 16-bit samples
    // A format other than PCM has an extension size in its format chunk and a fact chunk.
    static constexpr std::uint32_t kFloatHeaderBytes = 58;
    static constexpr std::uint32_t kFloatBytesPerFrame = 8;  // two 32-bit floats

    // errors receives one line for each failure a user can meet.
    WavFile(std::string path, std::ostream& errors, WavEncoding encoding = WavEncoding::Pcm16);
    // A temporary file that never became final is removed.
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Creates the temporary file and writes a header that declares declaredDataBytes until the
    // end. False when that fails, reported as "cannot create" the file's name.
    bool open(std::uint32_t declaredDataBytes);

    // Converts and writes the block. On failure the samples written so far are kept as a
    // partial file under the name, its header stating them, and the failure is reported.
    bool write(std::span<const float> block) override;
    // Writes the true sizes into the header and renames the file over its name: the file is
    // complete on disk while the program waits.
    bool finish() override;
    // Keeps the samples written so far as a partial file, as after a failure.
    void abandon(std::string_view reason) override;
    // Closes; a file neither finished nor abandoned is removed. False when the file failed.
    bool close() override;

    // Sample bytes in the file, header excluded.
    std::uint64_t dataBytes() const { return bytesInFile; }

    // The 44-byte RIFF header of a 16-bit stereo 44,100 Hz PCM file with dataSize bytes.
    static std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t dataSize);
    // The 58-byte header of a 32-bit float stereo 44,100 Hz file with dataSize bytes.
    static std::array<std::uint8_t, kFloatHeaderBytes> floatHeader(std::uint32_t dataSize);
    // The data size for the 32-bit fields of a header of headerBytes: they cannot state more
    // than 4 GiB with the header, and a longer file keeps the largest size they can.
    static std::uint32_t sizeField(std::uint64_t dataSize, std::uint32_t headerBytes);
    // One sample as 16-bit PCM: clamped to [-1, 1] as a float, times 32767, truncated.
    static std::int16_t toPcm16(float sample);
    // What a partial file holds, for messages: "the first 37.21 s (1640961 frames)".
    static std::string describeHeld(std::uint64_t frames);

private:
    bool flushPending();
    // Writes all count bytes, adding what the system took to written. False, errno set, when
    // it stopped short.
    bool writeAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t& written);
    // Makes the temporary file final under the name with a header for dataSize bytes; 0 or the
    // error that stopped it, the temporary file then removed.
    int makeFinal(std::uint64_t dataSize);
    // A failure while writing: the whole frames written so far become the file under the name.
    void keepPartial(const std::string& what);
    void discard();
    std::uint32_t headerBytes() const;
    std::uint32_t bytesPerFrame() const;
    // The header for dataSize bytes, in this file's encoding.
    std::vector<std::uint8_t> headerFor(std::uint64_t dataSize) const;

    std::string path;
    WavEncoding encoding = WavEncoding::Pcm16;
    std::string temporaryPath;
    std::ostream& errors;
    int descriptor = -1;
    std::uint64_t bytesInFile = 0;  // sample bytes the system has taken, header excluded
    // Converted samples waiting to go out in one large write.
    std::vector<std::uint8_t> pending;
    std::size_t pendingBytes = 0;
    bool failed = false;  // reported; nothing more is written
    bool done = false;    // final under its name, or given up
};

}  // namespace Vorn
