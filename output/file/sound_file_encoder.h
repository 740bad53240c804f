// The song encoded into the formats people keep and share music in, through libsndfile: FLAC
// (16-bit, the same samples as the 16-bit WAV, losslessly), Ogg Vorbis, Opus (which takes 48 kHz
// only: the song is converted to it) and MP3, with the song's title and artist as tags. The
// encoder writes onto a descriptor it is given; where the file goes is the caller's business.
// A build without libsndfile (the cross builds) has an encoder that refuses to open.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/file/file_format.h"
#include "output/file/resampler.h"

namespace Vorn {

struct SoundTags {
    std::string_view title;
    std::string_view artist;
};

class SoundFileEncoder {
public:
    SoundFileEncoder();
    // Ends the file if finish has not.
    ~SoundFileEncoder();
    SoundFileEncoder(const SoundFileEncoder&) = delete;
    SoundFileEncoder& operator=(const SoundFileEncoder&) = delete;

    // Starts a file on descriptor, a regular file open for writing (FLAC goes back to its start
    // at the end), which stays the caller's to close once the file has ended. False with the
    // library's reason in error.
    bool open(int descriptor, EncodedFormat format, const SoundTags& tags, std::string& error);
    // Interleaved stereo at 44,100 Hz.
    bool write(std::span<const float> block, std::string& error);
    // Ends the file: every byte of it has gone to the descriptor.
    bool finish(std::string& error);

private:
    bool writeFloats(std::span<const float> frames, std::string& error);

    struct Handle;
    std::unique_ptr<Handle> handle;
    EncodedFormat format = EncodedFormat::Flac;
    std::optional<Resampler> resampler;
    std::vector<float> converted;  // resampled frames on their way out
    std::vector<short> pcm;        // FLAC's 16-bit samples on their way out
};

}  // namespace Vorn
