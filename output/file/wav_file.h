// output/file/: the song as files: WAV files and streams, stem sets, encoded formats through the
// sound file library. Includes output/'s floor, base/ and platform/.
//
// The WAV file sink: stereo at 44,100 Hz, 16-bit PCM (the song) or 32-bit float (the stems,
// which must add up to the mix). It is written into a temporary file beside its name (beside the
// file a symbolic link names, which keeps its link) and takes the name only once its header
// states what it holds. Stopped short, it keeps the whole frames it holds under a true header:
// under the name where nothing has it, else under a name of its own beside the older file, which
// is never replaced by a partial one. A member of a stem set hands its file to the set instead.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "output/audio_sink.h"
#include "output/wav_format.h"
#include "platform/pending_file.h"

namespace Vorn {

class StemSet;

class WavFile : public AudioSink {
public:
    // errors receives one line for each failure a user can meet. A file of a set reports only
    // what stops it from being created; the set says what became of it.
    WavFile(std::string path, std::ostream& errors, WavEncoding encoding = WavEncoding::Pcm16,
            StemSet* set = nullptr);
    // A temporary file that never became final is removed.
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Creates the temporary file and writes a header that declares declaredFrames until the
    // end. False when that fails, reported as "cannot create" the file's name.
    bool open(std::uint64_t declaredFrames);

    // Converts and writes the block. On failure the samples written so far are kept as a
    // partial file, its header stating them, and the failure is reported.
    bool write(std::span<const float> block) override;
    // Writes the true sizes into the header and gives the file its name: the file is complete
    // on disk while the program waits.
    bool finish() override;
    // Keeps the samples written so far as a partial file, as after a failure.
    void abandon(std::string_view reason) override;
    // Closes; a file neither finished nor abandoned is removed. False when the file failed.
    bool close() override;

private:
    // Sends the samples that wait; a failure keeps the file as partial.
    bool flushPending();
    // The whole frames the system has taken.
    std::uint64_t framesInFile() const { return bytesInFile / wavBytesPerFrame(encoding); }
    // Cuts the temporary file to frames whole frames, writes their header and closes it; 0 or
    // the error that stopped it.
    int complete(std::uint64_t frames);
    // Stopped short for why (a failed write, a signal): the whole frames held are kept, and the
    // message says where.
    void keepShort(const std::string& why, bool failure);

    std::string path;  // as the user named it
    WavEncoding encoding = WavEncoding::Pcm16;
    StemSet* set = nullptr;
    std::ostream& errors;
    PendingFile file;
    std::uint64_t bytesInFile = 0;  // sample bytes the system has taken, header excluded
    int writeError = 0;             // what stopped the last write
    WavSampleWriter samples;
    bool failed = false;  // reported; nothing more is written
    bool done = false;    // final under its name, handed to the set, or given up
};

}  // namespace Vorn
