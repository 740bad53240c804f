/*
 * Writes a WAV through a PendingFile. open writes a header declaring the expected frames. write
 * passes each block to WavSampleWriter, whose callback appends the bytes and adds them to
 * bytesInFile. finish or keepShort then call complete, which cuts the file to whole frames,
 * rewrites the header with the true sizes and closes it. The failed and done flags guard every
 * entry point, so a file is ended and reported only once. A member of a stem set hands its file to
 * the set instead of placing it and reporting itself.
 */
#include "output/file/wav_file.h"

#include <cerrno>
#include <cstring>

#include "output/file/stem_set.h"
#include "platform/platform_files.h"
#include "platform/quoted_name.h"

namespace Vorn {

namespace {

std::string describeError(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

WavFile::WavFile(std::string path, std::ostream& errors, WavEncoding encoding, StemSet* set)
    : path(std::move(path)),
      encoding(encoding),
      set(set),
      errors(errors),
      samples(encoding, [this](std::span<const std::uint8_t> bytes) {
          // The error is kept for the caller's message. bytesInFile, passed by reference, is what
          // framesInFile later divides into whole frames.
          writeError = file.writeAll(bytes.data(), bytes.size(), bytesInFile);
          return writeError == 0;
      }) {}

WavFile::~WavFile() = default;

bool WavFile::open(std::uint64_t declaredFrames) {
    // refuse discards the temporary file and marks the sink both done and failed, so later writes
    // return false and close reports the failure.
    const auto refuse = [this](const char* what, int error) {
        errors << "vorn: " << what << ' ' << quotedName(path) << ": " << describeError(error)
               << '\n'
               << std::flush;
        file.discard();
        failed = true;
        done = true;
        return false;
    };
    Platform::Destination destination;
    int error = Platform::findDestination(path, destination);
    if (error == 0) {
        error = file.create(destination);
    }
    if (error != 0) {
        return refuse("cannot create", error);
    }
    // Reset before the header goes out; the header uses its own counter, so bytesInFile counts
    // sample bytes only, as complete expects.
    bytesInFile = 0;
    const auto header = wavHeader(encoding, declaredFrames);
    std::uint64_t headerWritten = 0;
    if (const int writing = file.writeAll(header.data(), header.size(), headerWritten);
        writing != 0) {
        return refuse("cannot write", writing);
    }
    return true;
}

bool WavFile::write(std::span<const float> block) {
    if (failed || done) {
        return false;
    }
    if (!samples.write(block)) {
        keepShort("cannot write " + quotedName(path) + ": " + describeError(writeError), true);
        return false;
    }
    return true;
}

bool WavFile::flushPending() {
    if (!samples.flush()) {
        keepShort("cannot write " + quotedName(path) + ": " + describeError(writeError), true);
        return false;
    }
    return true;
}

bool WavFile::finish() {
    if (failed || done) {
        // A second call, or a call after abandon, does nothing and returns whether the file
        // failed.
        return !failed;
    }
    if (!flushPending()) {
        return false;
    }
    // done is set before complete runs, so the sink ends even if completing fails.
    done = true;
    int error = complete(framesInFile());
    // A member's completed file goes to the set unplaced, and the set renames all members
    // together.
    if (error == 0 && set != nullptr) {
        set->holdComplete(std::move(file));
        return true;
    }
    if (error == 0) {
        error = file.place();
    }
    failed = error != 0;
    const std::string why = "cannot finish " + quotedName(path) + ": " + describeError(error);
    if (failed && set != nullptr) {
        // A member whose completion failed still hands an empty file to the set. The set then
        // holds one entry per member and reports the failure itself.
        set->holdShort(PendingFile(), 0, why);
    } else if (failed) {
        errors << "vorn: " << why << "; nothing was saved\n" << std::flush;
    }
    return !failed;
}

void WavFile::abandon(std::string_view reason) {
    if (failed || done) {
        return;
    }
    // The samples still waiting go out first; a failure there is reported as what it is.
    if (!flushPending()) {
        return;
    }
    keepShort(std::string(reason), false);
}

void WavFile::keepShort(const std::string& why, bool failure) {
    failed = failure;
    done = true;
    const std::uint64_t held = framesInFile();
    // With no frames held there is no header to fix; that file is dropped, as is one whose
    // completion failed.
    const int error = held == 0 ? 0 : complete(held);
    if (held == 0 || error != 0) {
        file.discard();
    }
    if (set != nullptr) {
        // The set is told 0 frames when completion failed, so it keeps nothing of this member.
        set->holdShort(std::move(file), error == 0 ? held : 0, why);
        return;
    }
    errors << "vorn: " << why << "; "
           << (held == 0 ? std::string("nothing was saved")
                         : file.placeShort(path, describeWavHeld(held), failure, error))
           << '\n'
           << std::flush;
}

int WavFile::complete(std::uint64_t frames) {
    int error = 0;
    // A half frame at the end is cut off; a shorter file needs no new space.
    const std::uint64_t dataBytes = frames * wavBytesPerFrame(encoding);
    // With 4-byte frames and 10 bytes taken, framesInFile gives 2, dataBytes is 8, and the 2 stray
    // bytes are cut off.
    if (dataBytes != bytesInFile) {
        error = Platform::truncate(file.descriptor(), wavHeaderBytes(encoding) + dataBytes);
    }
    // Only the size fields change, and they need no new space either.
    const auto header = wavHeader(encoding, frames);
    if (error == 0) {
        error = Platform::writeAt(file.descriptor(), header.data(), header.size(), 0);
    }
    // Some file systems report a failed write only when the file is closed.
    if (const int closing = file.close(); error == 0) {
        error = closing;
    }
    if (error != 0) {
        file.discard();
        return error;
    }
    // From here bytesInFile equals the whole frames kept, so a later framesInFile returns the same
    // count.
    bytesInFile = dataBytes;
    return 0;
}

bool WavFile::close() {
    // An unended file is discarded without a message; the result reports only an earlier failure.
    if (!done) {
        done = true;
        file.discard();
    }
    return !failed;
}

}  // namespace Vorn
