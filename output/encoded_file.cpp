/*
 * Writes an encoded song into an exclusively created temporary file beside the target and renames
 * it over the target only in finish. fail reports one line and calls discard, which removes any
 * temporary file and sets done; failed and done then turn write and finish into no-ops. open must
 * succeed before write and finish; abandon, close and the destructor all remove an unfinished
 * temporary file.
 */
#include "output/encoded_file.h"

#include <cerrno>
#include <cstring>

#include "platform/platform_files.h"

namespace Vorn {

EncodedFile::EncodedFile(std::string path, EncodedFormat format, SoundTags tags,
                         std::ostream& errors)
    : path(std::move(path)),
      format(format),
      title(tags.title),
      artist(tags.artist),
      errors(errors) {}

EncodedFile::~EncodedFile() {
    discard();
}

// The report comes before discard, which clears temporaryPath, so the line names the target, not
// the temporary file.
void EncodedFile::fail(std::string_view action, const std::string& why) {
    errors << "vorn: " << action << ' ' << path << ": " << why << '\n' << std::flush;
    failed = true;
    discard();
}

// Sets done even when no temporary file exists, so later writes and finish stop.
void EncodedFile::discard() {
    if (!temporaryPath.empty()) {
        Platform::removeFile(temporaryPath);
        temporaryPath.clear();
    }
    done = true;
}

bool EncodedFile::open() {
    // What would stop the file from taking the name is told now, not after rendering.
    const Platform::PathKind existing = Platform::pathKind(path);
    if (existing == Platform::PathKind::Folder) {
        fail("cannot create", std::strerror(EISDIR));
        return false;
    }
    if (existing != Platform::PathKind::Missing) {
        if (const int error = Platform::writableError(path); error != 0) {
            fail("cannot create", std::strerror(error));
            return false;
        }
    }
    // Beside the name, so that the rename stays within one file system; exclusive, so that a
    // second run in the same folder gets a file of its own.
    int descriptor = -1;
    // With process id 4321 and target song.flac, the names tried are song.flac.4321.part, then
    // song.flac.4321-1.part and so on; any error other than EEXIST, or still EEXIST on attempt
    // 100, gives up.
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporaryPath = path + "." + std::to_string(Platform::processId()) +
                        (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".part";
        descriptor = Platform::createExclusive(temporaryPath);
        if (descriptor < 0 && (errno != EEXIST || attempt >= 100)) {
            const int error = errno;
            // Cleared so that fail does not remove the file that already holds this name.
            temporaryPath.clear();
            fail("cannot create", std::strerror(error));
            return false;
        }
    }
    std::string why;
    if (!encoder.open(descriptor, format, {title, artist}, why)) {
        fail("cannot create", why);
        return false;
    }
    return true;
}

bool EncodedFile::write(std::span<const float> block) {
    if (failed || done) {
        return false;
    }
    std::string why;
    if (!encoder.write(block, why)) {
        fail("cannot write", why);
        return false;
    }
    return true;
}

bool EncodedFile::finish() {
    // When the file is already done, the result is true unless a failure ended it.
    if (failed || done) {
        return !failed;
    }
    std::string why;
    if (!encoder.finish(why)) {
        fail("cannot write", why);
        return false;
    }
    if (const int error = Platform::replaceFile(temporaryPath, path); error != 0) {
        fail("cannot write", std::strerror(error));
        return false;
    }
    // Cleared once renamed, so that a later discard does not remove the finished file.
    temporaryPath.clear();
    done = true;
    return true;
}

void EncodedFile::abandon(std::string_view reason) {
    if (done) {
        return;
    }
    discard();
    errors << "vorn: " << reason << "; " << path << " was not written\n" << std::flush;
}

// Removes a temporary file still pending, as after abandon or open without finish; the result says
// only whether anything failed.
bool EncodedFile::close() {
    discard();
    return !failed;
}

}  // namespace Vorn
