/*
 * Encodes the song through libsndfile onto a descriptor the caller owns. open fixes the format,
 * rate and tags. write converts each block by format: FLAC goes through the WAV's 16-bit
 * conversion, Opus through the resampler to 48 kHz, and the other formats go out as floats
 * unchanged. finish writes the resampler's owed frames and then closes the library's file. A null
 * SNDFILE in Handle means not open or already ended, which write and finish refuse with "not open"
 * and the destructor skips.
 */
#include "output/file/sound_file_encoder.h"

#include <sndfile.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "output/wav_format.h"

namespace Vorn {

namespace {

int libraryFormat(EncodedFormat format) {
    switch (format) {
        case EncodedFormat::Flac:
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case EncodedFormat::OggVorbis:
            return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case EncodedFormat::Opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case EncodedFormat::Mp3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

// The library's reason as the end of a one-line message: "System error : File too large." is
// "File too large", as the system's own reasons read.
std::string libraryError(std::string_view text) {
    constexpr std::string_view kSystemPrefix = "System error : ";
    if (text.starts_with(kSystemPrefix)) {
        text.remove_prefix(kSystemPrefix.size());
    }
    // Dots, spaces and newlines are trimmed from the end in any mix, so "File too large. \n"
    // becomes "File too large".
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

struct SoundFileEncoder::Handle {
    SNDFILE* file = nullptr;
};

SoundFileEncoder::SoundFileEncoder() : handle(std::make_unique<Handle>()) {}

SoundFileEncoder::~SoundFileEncoder() {
    if (handle->file != nullptr) {
        sf_close(handle->file);
    }
}

bool SoundFileEncoder::open(int descriptor, EncodedFormat format, const SoundTags& tags,
                            std::string& error) {
    this->format = format;
    SF_INFO info{};
    info.channels = 2;
    // Opus is opened at the resampler's output rate, since every block reaches it converted; the
    // other formats take the song's own rate.
    info.samplerate = format == EncodedFormat::Opus ? static_cast<int>(Resampler::kOutputRate)
                                                    : static_cast<int>(kSampleRate);
    info.format = libraryFormat(format);
    // The descriptor stays open after the file ends: its owner closes it and hears what closing
    // reports.
    handle->file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (handle->file == nullptr) {
        // No SNDFILE exists yet, so the reason for the failed open is read through a null handle.
        error = libraryError(sf_strerror(nullptr));
        return false;
    }
    // Tags go in before the first samples: the formats write them at the start.
    const std::string title(tags.title);
    const std::string artist(tags.artist);
    // An empty title or artist is skipped rather than written as an empty tag. When a tag fails,
    // the file stays open, and the destructor closes it.
    if ((!title.empty() && sf_set_string(handle->file, SF_STR_TITLE, title.c_str()) != 0) ||
        (!artist.empty() && sf_set_string(handle->file, SF_STR_ARTIST, artist.c_str()) != 0)) {
        error = libraryError(sf_strerror(handle->file));
        return false;
    }
    if (format == EncodedFormat::Opus) {
        // A fresh resampler for each open, so every Opus file starts from silence before its first
        // frame.
        resampler.emplace();
    }
    return true;
}

bool SoundFileEncoder::writeFloats(std::span<const float> frames, std::string& error) {
    // Two samples make a frame, so an odd last sample is not written. Any count short of the whole
    // is a failure.
    const auto count = static_cast<sf_count_t>(frames.size() / 2);
    if (sf_writef_float(handle->file, frames.data(), count) != count) {
        error = libraryError(sf_strerror(handle->file));
        return false;
    }
    return true;
}

bool SoundFileEncoder::write(std::span<const float> block, std::string& error) {
    if (handle->file == nullptr) {
        error = "not open";
        return false;
    }
    if (format == EncodedFormat::Flac) {
        // The WAV's own conversion, so that the file decodes to the WAV's samples exactly.
        pcm.resize(block.size());
        std::transform(block.begin(), block.end(), pcm.begin(), toPcm16);
        const auto count = static_cast<sf_count_t>(block.size() / 2);
        if (sf_writef_short(handle->file, pcm.data(), count) != count) {
            error = libraryError(sf_strerror(handle->file));
            return false;
        }
        return true;
    }
    // Only Opus has a resampler. A block may complete no output frame yet, and then zero frames
    // are written, which counts as success.
    if (resampler) {
        converted.clear();
        resampler->process(block, converted);
        return writeFloats(converted, error);
    }
    return writeFloats(block, error);
}

bool SoundFileEncoder::finish(std::string& error) {
    if (handle->file == nullptr) {
        error = "not open";
        return false;
    }
    if (resampler) {
        converted.clear();
        // The frames the resampler still owes must be written before sf_close, which ends the
        // file.
        resampler->finish(converted);
        if (!writeFloats(converted, error)) {
            return false;
        }
    }
    const int closed = sf_close(handle->file);
    // Cleared before the result is checked, so the destructor never closes the file a second time,
    // even after a failed close.
    handle->file = nullptr;
    if (closed != 0) {
        // sf_close returns an error number rather than leaving one on the handle, so its text
        // comes from sf_error_number.
        error = libraryError(sf_error_number(closed));
        return false;
    }
    return true;
}

}  // namespace Vorn
