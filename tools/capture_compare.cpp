// Compares what a sound server played (raw interleaved stereo float32, little-endian) with the
// WAV rendering of the same run: after the leading silence every captured frame, converted to
// 16 bits as the WAV writer does, must equal the file's frame. Runs of silence inserted where
// the device ran dry are reported as underruns, apart from mismatches.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/audio_output.h"

namespace {

// One 16-bit stereo frame, left then right, as the WAV data chunk stores it. The byte copy into a
// vector of these needs the struct to be exactly 4 bytes.
struct Frame {
    std::int16_t left = 0;
    std::int16_t right = 0;
    bool operator==(const Frame&) const = default;
    bool silent() const { return left == 0 && right == 0; }
};

bool readFile(const char* path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The top byte is cast to unsigned before shifting, so a set bit 7 lands in bit 31 without going
// through a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "capture_compare: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: capture_compare CAPTURE.raw RENDERING.wav");
    }
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> wav;
    if (!readFile(argv[1], raw)) {
        return fail(std::string("cannot read ") + argv[1]);
    }
    if (!readFile(argv[2], wav) || wav.size() < 44) {
        return fail(std::string("cannot read a WAV header from ") + argv[2]);
    }
    // Reads the data size at byte 40, which holds only for the plain 44-byte header with the data
    // chunk directly after the format chunk. Any other layout fails the size check below.
    const std::uint32_t dataBytes = le32(wav, 40);
    if (dataBytes != wav.size() - 44 || dataBytes % 4 != 0) {
        return fail("the WAV header declares " + std::to_string(dataBytes) +
                    " data bytes, the file holds " + std::to_string(wav.size() - 44));
    }

    std::vector<Frame> reference(dataBytes / 4);
    std::memcpy(reference.data(), wav.data() + 44, dataBytes);  // little-endian host
    // Each captured frame is two 4-byte floats. A partial frame at the end is dropped by the
    // division.
    std::vector<Frame> played(raw.size() / 8);
    for (std::size_t i = 0; i < played.size(); ++i) {
        float lr[2];
        std::memcpy(lr, raw.data() + 8 * i, 8);
        played[i] = {Vorn::AudioOutput::toPcm16(lr[0]), Vorn::AudioOutput::toPcm16(lr[1])};
    }

    // Leading silence is skipped on each side on its own, so a start delay in the capture is not a
    // mismatch.
    std::size_t r = 0;
    while (r < reference.size() && reference[r].silent()) {
        ++r;
    }
    std::size_t p = 0;
    while (p < played.size() && played[p].silent()) {
        ++p;
    }
    // If the rendering is all silence, the run passes only when the capture is at least as long
    // and silent throughout.
    if (r == reference.size()) {
        std::printf("rendering is silent (%zu frames); captured %zu frames, %s\n", reference.size(),
                    played.size(), p == played.size() ? "all silent" : "NOT silent");
        if (played.size() < reference.size()) {
            return fail("the capture is shorter than the rendering");
        }
        return p == played.size() ? 0 : 1;
    }
    // Kept for the final report, because p moves on from here.
    const std::size_t leading = p;

    std::size_t underruns = 0;
    std::size_t insertedFrames = 0;
    while (r < reference.size()) {
        if (p == played.size()) {
            return fail("the capture ends at rendered frame " + std::to_string(r) + " of " +
                        std::to_string(reference.size()));
        }
        // Equality is tested before silence, so silent frames inside the rendering are matched,
        // not counted as underruns.
        if (played[p] == reference[r]) {
            ++p;
            ++r;
            continue;
        }
        // Only silent captured frames may be inserted; any differing frame with sound ends the
        // run.
        if (!played[p].silent()) {
            return fail("captured frame " + std::to_string(p) + " (" +
                        std::to_string(played[p].left) + ", " + std::to_string(played[p].right) +
                        ") differs from rendered frame " + std::to_string(r) + " (" +
                        std::to_string(reference[r].left) + ", " +
                        std::to_string(reference[r].right) + ")");
        }
        // The whole run of silence is consumed while r stays put. For example, with rendered A B
        // and captured A 0 0 0 B, one underrun of 3 frames is reported before B's index, and B
        // then matches.
        const std::size_t start = p;
        while (p < played.size() && played[p].silent()) {
            ++p;
        }
        ++underruns;
        insertedFrames += p - start;
        std::printf("underrun: %zu frames of silence inserted before rendered frame %zu\n",
                    p - start, r);
    }
    // After the rendering ends, captured silence is allowed, but every frame with sound is counted
    // and fails the run.
    std::size_t trailingNoise = 0;
    for (; p < played.size(); ++p) {
        trailingNoise += played[p].silent() ? 0 : 1;
    }
    std::printf(
        "matched %zu rendered frames after %zu frames of leading silence; "
        "underruns: %zu (%zu frames)\n",
        reference.size(), leading, underruns, insertedFrames);
    if (trailingNoise != 0) {
        return fail(std::to_string(trailingNoise) +
                    " frames of sound after the end of the rendering");
    }
    return 0;
}
