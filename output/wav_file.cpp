#include "output/wav_file.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/constants.h"
#include "platform/platform_files.h"

namespace Vorn {

namespace {

constexpr float kFullScale = 32767.0f;  // symmetric full scale: -32768 never occurs
// Converted samples go out in writes of this size: a few hundred for the whole song.
constexpr std::size_t kPendingBytes = 64 * 1024;

void putLittleEndian(std::uint8_t* at, std::uint32_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::string describeError(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

WavFile::WavFile(std::string path, std::ostream& errors, WavEncoding encoding)
    : path(std::move(path)), encoding(encoding), errors(errors) {}

WavFile::~WavFile() {
    if (!done) {
        discard();
    }
}

std::array<std::uint8_t, WavFile::kHeaderBytes> WavFile::header(std::uint32_t dataSize) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLittleEndian(&h[16], 16, 4);                            // format chunk size
    putLittleEndian(&h[20], 1, 2);                             // PCM
    putLittleEndian(&h[22], 2, 2);                             // channels
    putLittleEndian(&h[24], kSampleRate, 4);                   // frames per second
    putLittleEndian(&h[28], kSampleRate * kBytesPerFrame, 4);  // bytes per second
    putLittleEndian(&h[32], kBytesPerFrame, 2);                // bytes per frame
    putLittleEndian(&h[34], 16, 2);                            // bits per sample
    std::memcpy(&h[36], "data", 4);
    putLittleEndian(&h[4], dataSize + 36u, 4);  // 32-bit arithmetic, as the field is
    putLittleEndian(&h[40], dataSize, 4);
    return h;
}

std::array<std::uint8_t, WavFile::kFloatHeaderBytes> WavFile::floatHeader(std::uint32_t dataSize) {
    std::array<std::uint8_t, kFloatHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLittleEndian(&h[16], 18, 4);                                 // format chunk size
    putLittleEndian(&h[20], 3, 2);                                  // IEEE float
    putLittleEndian(&h[22], 2, 2);                                  // channels
    putLittleEndian(&h[24], kSampleRate, 4);                        // frames per second
    putLittleEndian(&h[28], kSampleRate * kFloatBytesPerFrame, 4);  // bytes per second
    putLittleEndian(&h[32], kFloatBytesPerFrame, 2);                // bytes per frame
    putLittleEndian(&h[34], 32, 2);                                 // bits per sample
    putLittleEndian(&h[36], 0, 2);                                  // no extension
    std::memcpy(&h[38], "fact", 4);
    putLittleEndian(&h[42], 4, 4);                               // fact chunk size
    putLittleEndian(&h[46], dataSize / kFloatBytesPerFrame, 4);  // frames
    std::memcpy(&h[50], "data", 4);
    putLittleEndian(&h[4], dataSize + (kFloatHeaderBytes - 8), 4);  // 32-bit, as the field is
    putLittleEndian(&h[54], dataSize, 4);
    return h;
}

std::uint32_t WavFile::sizeField(std::uint64_t dataSize, std::uint32_t headerBytes) {
    // The RIFF size counts the data and the header after its first 8 bytes.
    const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max() - (headerBytes - 8u);
    return static_cast<std::uint32_t>(std::min(dataSize, largest));
}

std::uint32_t WavFile::headerBytes() const {
    return encoding == WavEncoding::Pcm16 ? kHeaderBytes : kFloatHeaderBytes;
}

std::uint32_t WavFile::bytesPerFrame() const {
    return encoding == WavEncoding::Pcm16 ? kBytesPerFrame : kFloatBytesPerFrame;
}

std::vector<std::uint8_t> WavFile::headerFor(std::uint64_t dataSize) const {
    if (encoding == WavEncoding::Pcm16) {
        const auto h = header(sizeField(dataSize, kHeaderBytes));
        return {h.begin(), h.end()};
    }
    const auto h = floatHeader(sizeField(dataSize, kFloatHeaderBytes));
    return {h.begin(), h.end()};
}

std::string WavFile::describeHeld(std::uint64_t frames) {
    char text[96];
    std::snprintf(text, sizeof text, "the first %.2f s (%llu frames)",
                  static_cast<double>(frames) / kSampleRate,
                  static_cast<unsigned long long>(frames));
    return text;
}

std::int16_t WavFile::toPcm16(float sample) {
    // Comparisons with a NaN are false, so a NaN passes the clamp unchanged.
    float clamped = sample;
    if (sample < -1.0f) {
        clamped = -1.0f;
    } else if (sample > 1.0f) {
        clamped = 1.0f;
    }
    const double scaled = static_cast<double>(clamped) * kFullScale;
    // Converting a NaN to an integer is undefined; it is written as silence.
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

bool WavFile::open(std::uint32_t declaredDataBytes) {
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
    pending.assign(kPendingBytes, 0);
    pendingBytes = 0;
    bytesInFile = 0;
    const auto h = headerFor(declaredDataBytes);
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
    // The pending buffer holds a whole number of samples of either size.
    static_assert(kPendingBytes % 4 == 0);
    for (const float sample : block) {
        if (pendingBytes == pending.size() && !flushPending()) {
            return false;
        }
        if (encoding == WavEncoding::Pcm16) {
            putLittleEndian(&pending[pendingBytes], static_cast<std::uint16_t>(toPcm16(sample)), 2);
            pendingBytes += 2;
        } else {
            putLittleEndian(&pending[pendingBytes], std::bit_cast<std::uint32_t>(sample), 4);
            pendingBytes += 4;
        }
    }
    return true;
}

bool WavFile::flushPending() {
    if (!writeAll(pending.data(), pendingBytes, bytesInFile)) {
        const int error = errno;
        keepPartial("cannot write " + path + ": " + describeError(error));
        return false;
    }
    pendingBytes = 0;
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
    const int error = makeFinal(bytesInFile);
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
    const std::uint64_t held = bytesInFile - bytesInFile % bytesPerFrame();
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
           << describeHeld(held / bytesPerFrame()) << '\n'
           << std::flush;
}

void WavFile::keepPartial(const std::string& what) {
    failed = true;
    const std::uint64_t held = bytesInFile - bytesInFile % bytesPerFrame();
    const int error = held == 0 ? 0 : makeFinal(held);
    if (held == 0 || error != 0) {
        discard();
        errors << "vorn: " << what << "; nothing was saved\n" << std::flush;
        return;
    }
    errors << "vorn: " << what << "; the file is partial: it holds "
           << describeHeld(held / bytesPerFrame()) << '\n'
           << std::flush;
}

int WavFile::makeFinal(std::uint64_t dataSize) {
    done = true;
    int error = 0;
    // A half frame at the end is cut off; a shorter file needs no new space.
    if (dataSize != bytesInFile) {
        error = Platform::truncate(descriptor, headerBytes() + dataSize);
    }
    // Only the size fields change, and they need no new space either.
    const auto h = headerFor(dataSize);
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
