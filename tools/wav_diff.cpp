// Compares two 16-bit stereo WAV files of the song sample by sample, as made by two builds:
//   wav_diff A.wav B.wav
// prints the frames of each, the samples that differ and the largest difference in 16-bit
// steps; exits 0 when the sample data are the same, 3 when they differ, 1 when a file cannot be
// read as a 16-bit PCM WAV of 44 header bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "output/wav_format.h"

namespace {

bool readSamples(const char* path, std::vector<std::int16_t>& samples) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto header = Vorn::wavHeader(Vorn::WavEncoding::Pcm16, 0);
    // The format chunk must be that of the writer: PCM, two channels, 44,100 Hz, 16 bits.
    if (bytes.size() < header.size() ||
        !std::equal(header.begin() + 8, header.begin() + 36, bytes.begin() + 8)) {
        std::fprintf(stderr, "wav_diff: %s is not a 16-bit stereo WAV at 44,100 Hz\n", path);
        return false;
    }
    for (std::size_t at = header.size(); at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wav_diff A.wav B.wav\n");
        return 1;
    }
    std::vector<std::int16_t> a;
    std::vector<std::int16_t> b;
    if (!readSamples(argv[1], a) || !readSamples(argv[2], b)) {
        return 1;
    }
    std::size_t differing = 0;
    int largest = 0;
    std::size_t firstAt = 0;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int step = std::abs(a[i] - b[i]);
        if (step != 0) {
            firstAt = differing == 0 ? i : firstAt;
            ++differing;
            largest = std::max(largest, step);
        }
    }
    std::printf("frames %zu and %zu; %zu samples differ", a.size() / 2, b.size() / 2, differing);
    if (differing > 0) {
        std::printf(" (the first at frame %zu), the largest by %d steps", firstAt / 2, largest);
    }
    std::printf("\n");
    return differing == 0 && a.size() == b.size() ? 0 : 3;
}
