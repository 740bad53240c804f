// Checks a folder of stems of the built-in song, as `vorn --stems DIR` writes them: one 32-bit
// float WAV per track, named by number and role, each as long as the song, which together add up
// to the mix, rendered here, within 1e-6 a sample. Prints each stem's peak and the largest
// difference; exits with 1 at the first fault, told on stderr.
// Usage: stems_check DIR
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/wav_format.h"
#include "render/offline_song.h"
#include "song/track_roles.h"

namespace {

// Largest allowed gap between the stems' sum and the mix, per sample.
constexpr double kMostDifference = 1e-6;

int fail(const std::string& message) {
    std::fprintf(stderr, "stems_check: %s\n", message.c_str());
    return 1;
}

// Reads four bytes as a little-endian 32-bit value; the top byte is widened to unsigned before its
// shift so that bit 31 cannot overflow an int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stems_check DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    // The mix is rendered here, one tick at a time, until renderTick returns false; each tick's
    // interleaved stereo block is appended to the rest.
    Vorn::OfflineSong song(Vorn::RenderPath::Block, 2);
    std::vector<float> mix;
    // One tick of interleaved stereo: framesPerTick frames of two samples each.
    std::vector<float> block(std::size_t{song.loop().framesPerTick()} * 2);
    while (song.loop().renderTick(block.data())) {
        mix.insert(mix.end(), block.begin(), block.end());
    }

    // The names are listed in track order and compared with the sorted folder listing, so the
    // check holds only while track order is also sorted order; any extra entry or missing stem
    // fails it.
    std::vector<std::string> expected;
    for (std::uint32_t t = 0; t < Vorn::trackRoles().size(); ++t) {
        expected.push_back(Vorn::trackName(t, Vorn::trackRoles(), '-') + ".wav");
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    if (found != expected) {
        std::string names;
        for (const std::string& name : found) {
            names += " " + name;
        }
        return fail("the folder holds" + names + ", not one stem per track");
    }

    // Each stem must begin with exactly these header bytes and then hold four bytes per mix
    // sample, since a stem has the same frame count as the mix.
    const auto header = Vorn::wavHeader(Vorn::WavEncoding::Float32, mix.size() / 2);
    // Each stem's samples are added into doubles, index by index, across all the stems.
    std::vector<double> sum(mix.size(), 0.0);
    for (const std::string& name : found) {
        std::ifstream in(folder / name, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        if (bytes.size() != header.size() + mix.size() * 4 ||
            !std::equal(header.begin(), header.end(), bytes.begin())) {
            return fail(name + " is not a 32-bit float WAV as long as the song");
        }
        float peak = 0.0f;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            // bit_cast turns the little-endian bits back into the stored float.
            const float sample = std::bit_cast<float>(le32(bytes, header.size() + 4 * i));
            sum[i] += sample;
            peak = std::max(peak, std::fabs(sample));
        }
        std::printf("%-16s peak %.4f\n", name.c_str(), static_cast<double>(peak));
        if (!(peak > 0.0f)) {
            return fail(name + " is silent");
        }
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const double difference = std::fabs(sum[i] - static_cast<double>(mix[i]));
        // The negated test also fails a NaN difference, which a plain greater-than would let
        // through.
        if (!(difference <= kMostDifference)) {
            return fail("the stems add up to " + std::to_string(sum[i]) + " at sample " +
                        std::to_string(i) + ", the mix has " + std::to_string(mix[i]));
        }
        // Only reported, for the summary line.
        largest = std::max(largest, difference);
    }
    std::printf("the %zu stems add up to the mix: largest difference %.2g over %zu samples\n",
                found.size(), largest, mix.size());
    return 0;
}
