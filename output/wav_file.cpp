#include "output/wav_file.h"

#include <cerrno>
#include <cstring>

#include "platform/platform_files.h"

namespace Vorn {

namespace {

std::string describeError(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

WavFile::WavFile(std::string path, std::ostream& errors, WavEncoding encoding)
    : path(std::move(path)),
      encoding(encoding),
      errors(errors),
      samples(encoding, [this](std::span<const std::uint8_t> bytes) {
          if (!writeAll(bytes.data(), bytes.size(), bytesInFile)) {
              writeError = errno;
              return false;
          }
          return true;
      }) {}

WavFile::~WavFile() {
    if (!done) {
        discard();
    }
}

bool WavFile::open(std::uint64_t declaredFrames) {
    const auto refuse = [this](int error) {
        errors << "vorn: cannot create " << path << ": " << describeError(error) << '\n'
               << std::flush;
        failed = true;
        done = true;
        return false;
    };
    // What would stop the file from taking the name is told now, not after rendering: the
    // rename at the end would replace a file that may not be written to, or fail on a folder.
    const Platform::PathKind existing = Platform::pathKind(path);
    if (existing == Platform::PathKind::Folder) {
        return refuse(EISDIR);
    }
    if (existing != Platform::PathKind::Missing) {
        if (const int error = Platform::writableError(path); error != 0) {
            return refuse(error);
        }
    }
    // Beside the name, so that the rename stays within one file system. Exclusive creation:
    // a second run in the same folder gets a file of its own.
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporaryPath = path + "." + std::to_string(Platform::processId()) +
                        (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".part";
        descriptor = Platform::createExclusive(temporaryPath);
        if (descriptor < 0 && (errno != EEXIST || attempt >= 100)) {
            return refuse(errno);
        }
    }
    bytesInFile = 0;
    const auto h = wavHeader(encoding, declaredFrames);
    std::uint64_t headerWritten = 0;
    if (!writeAll(h.data(), h.size(), headerWritten)) {
        const int error = errno;
        discard();
        errors << "vorn: cannot write " << path << ": " << describeError(error) << '\n'
               << std::flush;
        failed = true;
        done = true;
        return false;
    }
    return true;
}

bool WavFile::write(std::span<const float> block) {
    if (failed || done || descriptor < 0) {
        return false;
    }
    if (!samples.write(block)) {
        keepPartial("cannot write " + path + ": " + describeError(writeError));
        return false;
    }
    return true;
}

bool WavFile::flushPending() {
    if (!samples.flush()) {
        keepPartial("cannot write " + path + ": " + describeError(writeError));
        return false;
    }
    return true;
}

bool WavFile::writeAll(const std::uint8_t* bytes, std::size_t count, std::uint64_t& written) {
    while (count > 0) {
        const long result = Platform::writeSome(descriptor, bytes, count);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (result == 0) {
            errno = EIO;
            return false;
        }
        bytes += result;
        count -= static_cast<std::size_t>(result);
        written += static_cast<std::uint64_t>(result);
    }
    return true;
}

bool WavFile::finish() {
    if (failed || done) {
        return !failed;
    }
    if (!flushPending()) {
        return false;
    }
    const int error = makeFinal(framesInFile());
    if (error != 0) {
        errors << "vorn: cannot finish " << path << ": " << describeError(error)
               << "; nothing was saved\n"
               << std::flush;
        failed = true;
        return false;
    }
    return true;
}

void WavFile::abandon(std::string_view reason) {
    if (failed || done) {
        return;
    }
    // The samples still waiting go out first; a failure there is reported as what it is.
    if (!flushPending()) {
        return;
    }
    const std::uint64_t held = framesInFile();
    if (held == 0) {
        discard();
        errors << "vorn: " << reason << "; nothing was saved\n" << std::flush;
        return;
    }
    const int error = makeFinal(held);
    if (error != 0) {
        errors << "vorn: " << reason << "; " << path << " was not saved: " << describeError(error)
               << '\n'
               << std::flush;
        return;
    }
    errors << "vorn: " << reason << "; " << path << " is partial: it holds "
           << describeWavHeld(held) << '\n'
           << std::flush;
}

void WavFile::keepPartial(const std::string& what) {
    failed = true;
    const std::uint64_t held = framesInFile();
    const int error = held == 0 ? 0 : makeFinal(held);
    if (held == 0 || error != 0) {
        discard();
        errors << "vorn: " << what << "; nothing was saved\n" << std::flush;
        return;
    }
    errors << "vorn: " << what << "; the file is partial: it holds " << describeWavHeld(held)
           << '\n'
           << std::flush;
}

int WavFile::makeFinal(std::uint64_t frames) {
    done = true;
    int error = 0;
    // A half frame at the end is cut off; a shorter file needs no new space.
    const std::uint64_t dataSize = frames * wavBytesPerFrame(encoding);
    if (dataSize != bytesInFile) {
        error = Platform::truncate(descriptor, wavHeaderBytes(encoding) + dataSize);
    }
    // Only the size fields change, and they need no new space either.
    const auto h = wavHeader(encoding, frames);
    if (error == 0) {
        error = Platform::writeAt(descriptor, h.data(), h.size(), 0);
    }
    // Some file systems report a failed write only when the file is closed.
    if (const int closing = Platform::closeDescriptor(descriptor); error == 0) {
        error = closing;
    }
    descriptor = -1;
    if (error == 0) {
        error = Platform::replaceFile(temporaryPath, path);
    }
    if (error != 0) {
        Platform::removeFile(temporaryPath);
        return error;
    }
    bytesInFile = dataSize;
    return 0;
}

void WavFile::discard() {
    done = true;
    if (descriptor >= 0) {
        Platform::closeDescriptor(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        Platform::removeFile(temporaryPath);
    }
}

bool WavFile::close() {
    if (!done) {
        discard();
    }
    return !failed;
}

}  // namespace Vorn
