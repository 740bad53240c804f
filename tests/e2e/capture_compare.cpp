// Compares what a sound server played (raw interleaved stereo float32, little-endian) with the
// WAV rendering of the same run: after the leading silence every captured frame, converted to
// 16 bits as the WAV writer does, must equal the file's frame, and after the rendering only
// silence may follow. The first difference fails the comparison and is told for what it is:
// silence inserted where the device ran dry, frames lost, or different frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/wav_format.h"

namespace {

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
    const std::uint32_t dataBytes = le32(wav, 40);
    if (dataBytes != wav.size() - 44 || dataBytes % 4 != 0) {
        return fail("the WAV header declares " + std::to_string(dataBytes) +
                    " data bytes, the file holds " + std::to_string(wav.size() - 44));
    }

    std::vector<Frame> reference(dataBytes / 4);
    std::memcpy(reference.data(), wav.data() + 44, dataBytes);  // little-endian host
    std::vector<Frame> played(raw.size() / 8);
    for (std::size_t i = 0; i < played.size(); ++i) {
        float lr[2];
        std::memcpy(lr, raw.data() + 8 * i, 8);
        played[i] = {Vorn::toPcm16(lr[0]), Vorn::toPcm16(lr[1])};
    }

    std::size_t r = 0;
    while (r < reference.size() && reference[r].silent()) {
        ++r;
    }
    std::size_t p = 0;
    while (p < played.size() && played[p].silent()) {
        ++p;
    }
    if (r == reference.size()) {
        std::printf("rendering is silent (%zu frames); captured %zu frames, %s\n", reference.size(),
                    played.size(), p == played.size() ? "all silent" : "NOT silent");
        if (played.size() < reference.size()) {
            return fail("the capture is shorter than the rendering");
        }
        return p == played.size() ? 0 : 1;
    }
    const std::size_t leading = p;

    for (; r < reference.size(); ++p, ++r) {
        if (p == played.size()) {
            return fail("the capture ends at rendered frame " + std::to_string(r) + " of " +
                        std::to_string(reference.size()));
        }
        if (played[p] == reference[r]) {
            continue;
        }
        if (played[p].silent()) {
            std::size_t end = p;
            while (end < played.size() && played[end].silent()) {
                ++end;
            }
            return fail("underrun: " + std::to_string(end - p) +
                        " frames of silence inserted before rendered frame " + std::to_string(r));
        }
        // Frames the device skipped: the capture goes on with a later part of the rendering.
        constexpr std::size_t kLookAheadFrames = 1 << 16;
        for (std::size_t skip = 1; skip < kLookAheadFrames && r + skip < reference.size(); ++skip) {
            const std::size_t length =
                std::min({std::size_t{64}, played.size() - p, reference.size() - (r + skip)});
            const auto from = played.begin() + static_cast<std::ptrdiff_t>(p);
            if (std::equal(from, from + static_cast<std::ptrdiff_t>(length),
                           reference.begin() + static_cast<std::ptrdiff_t>(r + skip))) {
                return fail(std::to_string(skip) + " frames lost before rendered frame " +
                            std::to_string(r));
            }
        }
        return fail("captured frame " + std::to_string(p) + " (" + std::to_string(played[p].left) +
                    ", " + std::to_string(played[p].right) + ") differs from rendered frame " +
                    std::to_string(r) + " (" + std::to_string(reference[r].left) + ", " +
                    std::to_string(reference[r].right) + ")");
    }
    std::size_t trailingNoise = 0;
    for (; p < played.size(); ++p) {
        trailingNoise += played[p].silent() ? 0 : 1;
    }
    std::printf(
        "matched all %zu rendered frames after %zu frames of leading silence: "
        "0 inserted silences, 0 lost frames\n",
        reference.size(), leading);
    if (trailingNoise != 0) {
        return fail(std::to_string(trailingNoise) +
                    " frames of sound after the end of the rendering");
    }
    return 0;
}
