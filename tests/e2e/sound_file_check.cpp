// Reads an encoded file of the song back through libsndfile and compares it with the song's
// 16-bit WAV: with --exact, every sample (FLAC); otherwise the length within a codec's delay,
// and the spectrum, as the level of each octave band from 31 Hz to 16 kHz of each channel, within
// a tolerance of the WAV's (Ogg Vorbis, Opus, MP3). Prints what it measured; exit status 1 on a
// difference, 2 on misuse.
// Usage: sound_file_check SONG.wav ENCODED [--exact]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Sound {
    int rate = 0;
    std::vector<float> samples;  // interleaved stereo
};

bool read(const char* path, Sound& sound) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        std::fprintf(stderr, "sound_file_check: cannot read %s: %s\n", path, sf_strerror(file));
        return false;
    }
    sound.rate = info.samplerate;
    sound.samples.resize(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    return true;
}

// Level in dB of one channel in the octave band around centreHz: a band-pass biquad of one
// octave with 0 dB at its centre, which measures the same band at either file's rate.
double bandDb(const Sound& sound, int channel, double centreHz) {
    const double w = 2.0 * 3.141592653589793 * centreHz / sound.rate;
    const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * w / std::sin(w));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    double energy = 0.0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < sound.samples.size(); i += 2) {
        const double x = sound.samples[i];
        const double y = b0 * x - b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        energy += y * y;
    }
    return 10.0 * std::log10(energy / (static_cast<double>(sound.samples.size()) / 2) + 1e-30);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sound_file_check SONG.wav ENCODED [--exact]\n");
        return 2;
    }
    const bool exact = argc > 3 && std::string(argv[3]) == "--exact";
    Sound wav;
    Sound encoded;
    if (!read(argv[1], wav) || !read(argv[2], encoded)) {
        return 1;
    }
    if (exact) {
        // 16-bit samples read as floats are k / 32768 in both files: equal floats, equal samples.
        if (encoded.rate != wav.rate || encoded.samples != wav.samples) {
            std::printf("%s differs from %s\n", argv[2], argv[1]);
            return 1;
        }
        std::printf("%s: all %zu frames equal the WAV's\n", argv[2], wav.samples.size() / 2);
        return 0;
    }
    bool ok = true;
    // In seconds: a frame or two of the codec (Opus 20 ms, MP3 26 ms, Vorbis 46 ms) either way.
    const double wavSeconds = static_cast<double>(wav.samples.size() / 2) / wav.rate;
    const double seconds = static_cast<double>(encoded.samples.size() / 2) / encoded.rate;
    std::printf("%s: %.4f s at %d Hz, the WAV %.4f s\n", argv[2], seconds, encoded.rate,
                wavSeconds);
    if (std::abs(seconds - wavSeconds) > 0.1) {
        std::printf("  length differs by %.4f s\n", seconds - wavSeconds);
        ok = false;
    }
    for (int channel = 0; channel < 2; ++channel) {
        for (double centre = 31.25; centre <= 16'000.0; centre *= 2.0) {
            const double want = bandDb(wav, channel, centre);
            const double got = bandDb(encoded, channel, centre);
            // Lossy codecs cut what lies far below the loudest bands: those may differ more.
            const double tolerance = want > -60.0 ? 1.5 : 6.0;
            if (std::abs(got - want) > tolerance) {
                std::printf("  channel %d, %.0f Hz: %.1f dB, the WAV %.1f dB\n", channel, centre,
                            got, want);
                ok = false;
            }
        }
    }
    std::printf("  spectrum %s the WAV's\n", ok ? "near" : "NOT near");
    return ok ? 0 : 1;
}
