// The WAV file sink: stereo at 44,100 Hz, 16-bit PCM (the song) or 32-bit float (the stems,
// which must add up to the mix). It is written into a temporary file beside its name and renamed
// over the name only once its header states what it holds, so the name never shows a file that
// claims more than it has, whatever stops the run.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "output/audio_sink.h"
#include "output/wav_format.h"

namespace Vorn {

class WavFile : public AudioSink {
public:
    // errors receives one line for each failure a user can meet.
    WavFile(std::string path, std::ostream& errors, WavEncoding encoding = WavEncoding::Pcm16);
    // A temporary file that never became final is removed.
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Creates the temporary file and writes a header that declares declaredFrames until the
    // end. False when that fails, reported as "cannot create" the file's name.
    bool open(std::uint64_t declaredFrames);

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

private:
    // Sends the samples that wait; a failure keeps the file as partial.
    bool flushPending();
    // Writes all count bytes, adding what the system took to written. False, errno set, when
    // it stopped short.
    bool writeAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t& written);
    // The whole frames the system has taken.
    std::uint64_t framesInFile() const { return bytesInFile / wavBytesPerFrame(encoding); }
    // Makes the temporary file final under the name with a header for frames frames; 0 or the
    // error that stopped it, the temporary file then removed.
    int makeFinal(std::uint64_t frames);
    // A failure while writing: the whole frames written so far become the file under the name.
    void keepPartial(const std::string& what);
    void discard();

    std::string path;
    WavEncoding encoding = WavEncoding::Pcm16;
    std::string temporaryPath;
    std::ostream& errors;
    int descriptor = -1;
    std::uint64_t bytesInFile = 0;  // sample bytes the system has taken, header excluded
    int writeError = 0;             // what stopped the last write
    WavSampleWriter samples;
    bool failed = false;  // reported; nothing more is written
    bool done = false;    // final under its name, or given up
};

}  // namespace Vorn
