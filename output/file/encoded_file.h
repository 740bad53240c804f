// The song as an encoded file (FLAC, Ogg Vorbis, Opus, MP3; see SoundFileEncoder), written as the
// WAV file is (see PendingFile): into a temporary file beside its name (beside the file a
// symbolic link names, which keeps its link), which takes the name only once it is complete. A
// run stopped by a signal ends the encoding there, which leaves a shorter file of its format,
// and keeps it as the WAV file keeps a partial one: under the name where nothing has it, else
// beside the older file, which is never replaced by a partial one. After a failed write nothing
// is kept: an encoder's stream cut inside a write cannot be ended as a file of its format.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "output/audio_sink.h"
#include "output/file/sound_file_encoder.h"
#include "platform/pending_file.h"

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
    // "cannot create" the file's name; a device or a named pipe is refused, since the formats
    // go back to their start when they end.
    bool open();
    bool write(std::span<const float> block) override;
    // Ends the encoding and gives the file its name.
    bool finish() override;
    // Ends the encoding where it is and keeps the shorter file, as the WAV file keeps a partial
    // one.
    void abandon(std::string_view reason) override;
    // Closes; a file neither finished nor abandoned is removed. False when the file failed.
    bool close() override;

private:
    // One line on errors, the temporary file removed, and nothing more written.
    void fail(std::string_view action, std::string_view why, std::string_view outcome = {});

    std::string path;  // as the user named it
    EncodedFormat format;
    std::string title;
    std::string artist;
    std::ostream& errors;
    PendingFile file;
    SoundFileEncoder encoder;
    std::uint64_t framesWritten = 0;  // the song's frames the encoder has taken
    bool failed = false;              // reported; nothing more is written
    bool done = false;                // final under its name, or given up
};

}  // namespace Vorn
