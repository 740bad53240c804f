// Compares what a sound server played (raw interleaved stereo float32, little-endian) with the
// WAV rendering of the same run: after the leading silence every captured frame, converted to
// 16 bits as the WAV writer does, must equal the file's frame, and after the rendering only
// silence may follow. The first difference fails the comparison and is told for what it is:
// silence inserted where the device ran dry, frames lost, or different frames. With --gaps,
// inserted silences and lost frames are told one a line (where in the song), counted and passed
// over instead, and the last line says how many of each; different frames still fail.
// A run the listener paused and sought is compared with what was asked for: --pause expects one
// stretch of silence inserted (of any length), after which the song goes on with the very next
// frame; --seek FRAMES one jump of exactly FRAMES frames (negative: back). Each must show once,
// and nothing else may differ.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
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

// Whether the capture from played frame p on goes on with the rendering from frame r: the next
// frames up to 64, at least 16 of them and not all silent, so that silence matches nothing.
bool goesOnWith(const std::vector<Frame>& played, std::size_t p,
                const std::vector<Frame>& reference, std::int64_t r) {
    if (r < 0 || static_cast<std::size_t>(r) >= reference.size()) {
        return false;
    }
    const auto from = static_cast<std::size_t>(r);
    const std::size_t length =
        std::min({std::size_t{64}, played.size() - p, reference.size() - from});
    const auto start = reference.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = start + static_cast<std::ptrdiff_t>(length);
    return length >= 16 && std::any_of(start, end, [](const Frame& f) { return !f.silent(); }) &&
           std::equal(start, end, played.begin() + static_cast<std::ptrdiff_t>(p));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool countGaps = false;
    bool pauseExpected = false;
    std::optional<std::int64_t> seekExpected;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--gaps") {
            countGaps = true;
        } else if (argument == "--pause") {
            pauseExpected = true;
        } else if (argument == "--seek" && i + 1 < argc) {
            seekExpected = std::stoll(argv[++i]);
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2 || (countGaps && (pauseExpected || seekExpected))) {
        return fail(
            "usage: capture_compare [--gaps | --pause --seek FRAMES] CAPTURE.raw RENDERING.wav");
    }
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> wav;
    if (!readFile(files[0].c_str(), raw)) {
        return fail("cannot read " + files[0]);
    }
    if (!readFile(files[1].c_str(), wav) || wav.size() < 44) {
        return fail("cannot read a WAV header from " + files[1]);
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

    std::size_t gaps = 0;
    std::size_t gapFrames = 0;
    std::size_t losses = 0;
    std::size_t lostFrames = 0;
    std::string asked;  // what the listener asked for, as found
    std::size_t matched = 0;
    bool pauseSeen = false;
    bool seekSeen = false;
    while (r < reference.size()) {
        if (p == played.size()) {
            return fail("the capture ends at rendered frame " + std::to_string(r) + " of " +
                        std::to_string(reference.size()));
        }
        if (played[p] == reference[r]) {
            ++p;
            ++r;
            ++matched;
            continue;
        }
        if (seekExpected && !seekSeen &&
            goesOnWith(played, p, reference, static_cast<std::int64_t>(r) + *seekExpected)) {
            asked += ", a seek of " + std::to_string(*seekExpected) + " frames at rendered frame " +
                     std::to_string(r);
            r = static_cast<std::size_t>(static_cast<std::int64_t>(r) + *seekExpected);
            seekSeen = true;
            continue;
        }
        if (played[p].silent()) {
            std::size_t end = p;
            while (end < played.size() && played[end].silent()) {
                ++end;
            }
            // The rendered frame is not silent: all of that silence was inserted.
            if (countGaps) {
                std::printf(
                    "gap: %zu frames of silence inserted before rendered frame %zu "
                    "(%.2f s)\n",
                    end - p, r, static_cast<double>(r) / 44'100.0);
                ++gaps;
                gapFrames += end - p;
                p = end;
                continue;
            }
            if (!pauseExpected || pauseSeen) {
                return fail("underrun: " + std::to_string(end - p) +
                            " frames of silence inserted before rendered frame " +
                            std::to_string(r));
            }
            char pause[160];
            std::snprintf(pause, sizeof pause,
                          ", a pause of %zu frames (%.2f s) before rendered frame %zu", end - p,
                          static_cast<double>(end - p) / 44'100.0, r);
            asked += pause;
            pauseSeen = true;
            p = end;
            continue;
        }
        // Frames the device skipped: the capture goes on with a later part of the rendering.
        constexpr std::size_t kLookAheadFrames = 1 << 16;
        std::size_t skipped = 0;
        for (std::size_t skip = 1; skip < kLookAheadFrames && r + skip < reference.size(); ++skip) {
            const std::size_t length =
                std::min({std::size_t{64}, played.size() - p, reference.size() - (r + skip)});
            const auto from = played.begin() + static_cast<std::ptrdiff_t>(p);
            if (std::equal(from, from + static_cast<std::ptrdiff_t>(length),
                           reference.begin() + static_cast<std::ptrdiff_t>(r + skip))) {
                skipped = skip;
                break;
            }
        }
        if (skipped != 0 && countGaps) {
            std::printf("loss: %zu frames lost before rendered frame %zu (%.2f s)\n", skipped, r,
                        static_cast<double>(r) / 44'100.0);
            ++losses;
            lostFrames += skipped;
            r += skipped;
            continue;
        }
        if (skipped != 0) {
            return fail(std::to_string(skipped) + " frames lost before rendered frame " +
                        std::to_string(r));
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
    if (trailingNoise != 0) {
        return fail(std::to_string(trailingNoise) +
                    " frames of sound after the end of the rendering");
    }
    if (countGaps) {
        std::printf("%zu gaps (%zu frames of silence inserted), %zu losses (%zu frames lost)\n",
                    gaps, gapFrames, losses, lostFrames);
        return 0;
    }
    if (pauseExpected || seekExpected) {
        std::printf(
            "matched %zu of %zu rendered frames after %zu frames of leading silence%s: "
            "0 other inserted silences, 0 lost frames\n",
            matched, reference.size(), leading, asked.c_str());
    } else {
        std::printf(
            "matched all %zu rendered frames after %zu frames of leading silence: "
            "0 inserted silences, 0 lost frames\n",
            reference.size(), leading);
    }
    if (pauseExpected && !pauseSeen) {
        return fail("the pause never showed: the song played on without a break");
    }
    if (seekExpected && !seekSeen) {
        return fail("the seek never showed: no jump of " + std::to_string(*seekExpected) +
                    " frames");
    }
    return 0;
}
