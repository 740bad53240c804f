// The WAV written to a stream that cannot go back, such as standard output into a pipe or a
// device: as in the file, with a header that states the whole song's size from the start, since
// the song's length is known before its first block. Complete, it is byte for byte the WAV file.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "output/audio_sink.h"
#include "output/wav_format.h"

namespace Vorn {

class WavStream : public AudioSink {
public:
    // name says where the stream goes, in messages ("standard output", a quoted file name).
    // errors receives one line for each failure a user can meet.
    WavStream(std::ostream& stream, std::string name, std::ostream& errors,
              WavEncoding encoding = WavEncoding::Pcm16);

    // Writes the header for songFrames frames. False when that fails (reported).
    bool open(std::uint64_t songFrames);
    bool write(std::span<const float> block) override;
    // Sends what is still pending. False when the stream failed, or when it did not get the
    // frames its header states (reported).
    bool finish() override;
    // What went out stays out: reported as cut short, since the header states the whole song.
    void abandon(std::string_view reason) override;
    bool close() override;

private:
    bool send(const std::uint8_t* bytes, std::size_t count);

    std::ostream& stream;
    std::string name;
    std::ostream& errors;
    WavEncoding encoding = WavEncoding::Pcm16;
    WavSampleWriter samples;
    std::uint64_t declaredFrames = 0;
    bool failed = false;  // reported; nothing more is written
    bool done = false;    // finished or abandoned
};

}  // namespace Vorn
