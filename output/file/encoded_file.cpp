/*
 * Writes an encoded song through a pending file that creates, closes, places and discards the
 * output and keeps its descriptor. open finds the destination, refuses one that is not a regular
 * file, creates the pending file and starts the encoder on it. write counts frames as it goes;
 * finish ends the encoder, closes and places the file. abandon ends the encoder too, then keeps
 * the partial file under a name from placeShort when any frames were written, or discards it when
 * none were. fail reports, discards and sets both failed and done.
 */
#include "output/file/encoded_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/wav_format.h"
#include "platform/quoted_name.h"

namespace Vorn {

namespace {

// What a partial encoded file holds: seconds of the song, which a lossy format holds in frames
// of its own (Opus at 48 kHz, and each codec's delay at the start).
std::string describeHeld(std::uint64_t frames) {
    char text[64];
    // Frames over kSampleRate to two decimals: one and a half times kSampleRate frames print as
    // "the first 1.50 s".
    std::snprintf(text, sizeof text, "the first %.2f s", static_cast<double>(frames) / kSampleRate);
    return text;
}

}  // namespace

EncodedFile::EncodedFile(std::string path, EncodedFormat format, SoundTags tags,
                         std::ostream& errors)
    : path(std::move(path)),
      format(format),
      title(tags.title),
      artist(tags.artist),
      errors(errors) {}

EncodedFile::~EncodedFile() = default;

// The outcome, when given, follows after a semicolon, as in "cannot write" name: why; nothing was
// saved.
void EncodedFile::fail(std::string_view action, std::string_view why, std::string_view outcome) {
    errors << "vorn: " << action << ' ' << quotedName(path) << ": " << why;
    if (!outcome.empty()) {
        errors << "; " << outcome;
    }
    errors << '\n' << std::flush;
    file.discard();
    failed = true;
    done = true;
}

bool EncodedFile::open() {
    Platform::Destination destination;
    int error = Platform::findDestination(path, destination);
    // A destination found but of another kind is refused before anything is created there.
    if (error == 0 && destination.kind == Platform::PathKind::Other) {
        fail("cannot write",
             std::string(formatName(format)) + " goes into a regular file only; use .wav here");
        return false;
    }
    if (error == 0) {
        error = file.create(destination);
    }
    if (error != 0) {
        fail("cannot create", std::strerror(error));
        return false;
    }
    // The pending file keeps the descriptor: it closes it, and reports what closing finds.
    if (std::string why; !encoder.open(file.descriptor(), format, {title, artist}, why)) {
        fail("cannot create", why);
        return false;
    }
    // Reset so that abandon judges only what this run wrote.
    framesWritten = 0;
    return true;
}

bool EncodedFile::write(std::span<const float> block) {
    if (failed || done) {
        return false;
    }
    if (std::string why; !encoder.write(block, why)) {
        fail("cannot write", why, "nothing was saved");
        return false;
    }
    // Half the block's samples: a block of 960 samples adds 480 frames.
    framesWritten += block.size() / 2;
    return true;
}

bool EncodedFile::finish() {
    if (failed || done) {
        return !failed;
    }
    if (std::string why; !encoder.finish(why)) {
        fail("cannot write", why, "nothing was saved");
        return false;
    }
    // Some file systems report a failed write only when the file is closed.
    int error = file.close();
    // The file is placed only when closing found no error.
    if (error == 0) {
        error = file.place();
    }
    if (error != 0) {
        fail("cannot finish", std::strerror(error), "nothing was saved");
        return false;
    }
    done = true;
    return true;
}

void EncodedFile::abandon(std::string_view reason) {
    if (failed || done) {
        return;
    }
    // The encoder is ended so that the partial file is complete as far as it goes.
    if (std::string why; !encoder.finish(why)) {
        fail("cannot write", why, "nothing was saved");
        return;
    }
    // Set before closing, so that a later close or abandon leaves the result alone.
    done = true;
    const int error = file.close();
    errors << "vorn: " << reason << "; "
           << (framesWritten == 0
                   ? std::string("nothing was saved")
                   : file.placeShort(path, describeHeld(framesWritten), false, error))
           << '\n'
           << std::flush;
    // A file with no frames is removed rather than kept.
    if (framesWritten == 0) {
        file.discard();
    }
}

bool EncodedFile::close() {
    // Only a file never finished or abandoned is discarded; a placed one stays.
    if (!done) {
        done = true;
        file.discard();
    }
    return !failed;
}

}  // namespace Vorn
