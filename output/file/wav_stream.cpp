/*
 * Writes a WAV to a stream that is only ever appended to. open sends a header stating the declared
 * frame count, and write hands float blocks to the shared sample writer, whose send callback is
 * this class's send. send writes and flushes each chunk, and the first stream failure is reported
 * and sets failed. finish flushes what is pending and checks that the frames sent match the
 * header. abandon reports the stream as cut short, and failed and done keep later calls from
 * writing.
 */
#include "output/file/wav_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/constants.h"

namespace Vorn {

WavStream::WavStream(std::ostream& stream, std::string name, std::ostream& errors,
                     WavEncoding encoding)
    : stream(stream),
      name(std::move(name)),
      errors(errors),
      encoding(encoding),
      samples(encoding, [this](std::span<const std::uint8_t> bytes) {
          // The lambda uses stream, name and errors, which are declared before samples and so are
          // already built when it runs.
          return send(bytes.data(), bytes.size());
      }) {}

bool WavStream::open(std::uint64_t songFrames) {
    declaredFrames = songFrames;
    const auto header = wavHeader(encoding, songFrames);
    return send(header.data(), header.size());
}

bool WavStream::write(std::span<const float> block) {
    if (failed || done) {
        return false;
    }
    return samples.write(block);
}

bool WavStream::send(const std::uint8_t* bytes, std::size_t count) {
    // errno is cleared so that a value left by an earlier call is not reported as this failure's
    // cause.
    errno = 0;
    stream.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    // Flushing before the check makes a failure of buffered bytes show up in this call.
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
    if (!samples.flush()) {
        return false;
    }
    // Samples are interleaved stereo, so 88,200 samples taken make 44,100 frames.
    const std::uint64_t frames = samples.samplesTaken() / 2;
    // The header has already gone out and cannot be rewritten, so a count that differs from it is
    // a failure.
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
    // A failed flush has already been reported by send, so no second line is written.
    if (!samples.flush()) {
        return;
    }
    char stated[32];
    std::snprintf(stated, sizeof stated, "%.2f s",
                  static_cast<double>(declaredFrames) / kSampleRate);
    errors << "vorn: " << reason << "; the WAV on " << name << " is cut short: it holds "
           << describeWavHeld(samples.samplesTaken() / 2) << ", its header states " << stated
           << '\n'
           << std::flush;
}

bool WavStream::close() {
    return !failed;
}

}  // namespace Vorn
