// The song as an encoded file (FLAC, Ogg Vorbis, Opus, MP3; see SoundFileEncoder): written into
// a temporary file beside its name and renamed over the name only once it is complete, so that
// the name never shows a file cut short. A run stopped early leaves no file: a partial encoded
// file is of no use to anyone, and an older file of that name stays as it was.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "output/audio_sink.h"
#include "output/sound_file_encoder.h"

namespace Vorn {

class EncodedFile : public AudioSink {
public:
    // errors receives one line for each failure a user can meet.
    EncodedFile(std::string path, EncodedFormat format, SoundTags tags, std::ostream& errors);
    // A temporary file that never became final is removed.
    ~EncodedFile() override;
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;

    // Creates the temporary file and starts the encoder. False when that fails, reported as
    // "cannot create" the file's name.
    bool open();
    bool write(std::span<const float> block) override;
    // Ends the encoding and renames the file over its name.
    bool finish() override;
    // Removes the temporary file and says that the file was not written.
    void abandon(std::string_view reason) override;
    bool close() override;

private:
    void fail(std::string_view action, const std::string& why);
    void discard();

    std::string path;
    EncodedFormat format;
    std::string title;
    std::string artist;
    std::ostream& errors;
    std::string temporaryPath;
    SoundFileEncoder encoder;
    bool failed = false;  // reported; nothing more is written
    bool done = false;    // final under its name, or given up
};

}  // namespace Vorn
