/*
 * Streams a 16-bit PCM WAV to an output stream, with the header written before any sample, so the
 * frame count must be known from the start. open writes the header for the declared frames and
 * resets the buffer. write converts float samples to 16-bit values, low byte first, into a 64 KiB
 * pending buffer and sends it whenever it fills. finish or abandon sends what remains. The first
 * failed send sets failed and is reported once on errors; failed or done turns later write, finish
 * and abandon into no-ops.
 */
#include "output/wav_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/constants.h"
#include "output/wav_file.h"

namespace Vorn {

namespace {

// Converted samples go out in writes of this size, as to the file.
constexpr std::size_t kPendingBytes = 64 * 1024;

}  // namespace

WavStream::WavStream(std::ostream& stream, std::string name, std::ostream& errors)
    : stream(stream), name(std::move(name)), errors(errors) {}

bool WavStream::open(std::uint64_t songFrames) {
    declaredFrames = songFrames;
    // The buffer size is even, so the two bytes of a sample always fit once the full check below
    // has passed.
    pending.assign(kPendingBytes, 0);
    pendingBytes = 0;
    samplesTaken = 0;
    const std::uint64_t dataBytes = songFrames * WavFile::kBytesPerFrame;
    const auto header = WavFile::header(WavFile::sizeField(dataBytes, WavFile::kHeaderBytes));
    return send(header.data(), header.size());
}

bool WavStream::write(std::span<const float> block) {
    if (failed || done) {
        return false;
    }
    for (const float sample : block) {
        // The check comes before each sample, so a buffer filled by the last sample of a block
        // stays pending until the next write, finish or abandon.
        if (pendingBytes == pending.size() && !flushPending()) {
            return false;
        }
        const auto value = static_cast<std::uint16_t>(WavFile::toPcm16(sample));
        pending[pendingBytes] = static_cast<std::uint8_t>(value);  // low byte first
        pending[pendingBytes + 1] = static_cast<std::uint8_t>(value >> 8);
        pendingBytes += 2;
    }
    // Counted only once the whole block is buffered; a block cut off by a failed send adds
    // nothing.
    samplesTaken += block.size();
    return true;
}

bool WavStream::flushPending() {
    if (!send(pending.data(), pendingBytes)) {
        return false;
    }
    pendingBytes = 0;
    return true;
}

bool WavStream::send(const std::uint8_t* bytes, std::size_t count) {
    // Cleared so that a code left by an earlier call is not reported; when the stream fails
    // without setting errno, the message says "unknown error".
    errno = 0;
    stream.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    // Flushed on every send so that a failed write shows up here, in this call's result, rather
    // than at some later write.
    stream.flush();
    if (!stream) {
        const int error = errno;
        failed = true;
        errors << "vorn: cannot write the WAV to " << name << ": "
               << (error != 0 ? std::strerror(error) : "unknown error") << '\n'
               << std::flush;
        return false;
    }
    return true;
}

bool WavStream::finish() {
    if (failed || done) {
        return !failed;
    }
    done = true;
    if (!flushPending()) {
        return false;
    }
    // Two samples are counted as one frame: with 100 frames declared, 198 samples give 99 frames,
    // and the mismatch is reported and makes close return false.
    const std::uint64_t frames = samplesTaken / 2;
    if (frames != declaredFrames) {
        failed = true;
        errors << "vorn: the WAV on " << name << " holds " << frames << " frames, not the "
               << declaredFrames << " its header states\n"
               << std::flush;
        return false;
    }
    return true;
}

void WavStream::abandon(std::string_view reason) {
    if (failed || done) {
        return;
    }
    done = true;
    if (!flushPending()) {
        return;
    }
    // For example, declaredFrames equal to three seconds' worth at kSampleRate prints "3.00 s".
    char stated[32];
    std::snprintf(stated, sizeof stated, "%.2f s",
                  static_cast<double>(declaredFrames) / kSampleRate);
    errors << "vorn: " << reason << "; the WAV on " << name << " is cut short: it holds "
           << WavFile::describeHeld(samplesTaken / 2) << ", its header states " << stated << '\n'
           << std::flush;
}

// Reports only whether anything failed; the stream itself is left open for its owner.
bool WavStream::close() {
    return !failed;
}

}  // namespace Vorn
