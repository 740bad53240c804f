/*
 * Checks SoundFileEncoder on its own, apart from any file naming. Each test creates a file with
 * Platform::createExclusive and hands its descriptor to the encoder with a format and tags. It
 * writes a two-second chord in tick blocks, finishes, closes the descriptor itself and decodes the
 * result with libsndfile. FLAC is compared sample for sample with the 16-bit WAV conversion. The
 * lossy formats are checked for rate, length, per-channel level and tags.
 */
#include "output/file/sound_file_encoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "output/wav_format.h"
#include "platform/platform_files.h"

namespace Vorn {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Two seconds of a chord, louder than full scale at its peaks so that clamping shows.
std::vector<float> chord() {
    std::vector<float> frames;
    // 88,200 frames at 44,100 Hz, interleaved left then right. The left peaks can reach 0.6 + 0.5
    // = 1.1, above full scale, while the right stays within 0.7.
    for (std::size_t f = 0; f < 2 * 44'100; ++f) {
        const double t = static_cast<double>(f) / 44'100.0;
        const double left = 0.6 * std::sin(kTwoPi * 440.0 * t) + 0.5 * std::sin(kTwoPi * 660.0 * t);
        frames.push_back(static_cast<float>(left));
        frames.push_back(static_cast<float>(0.7 * std::sin(kTwoPi * 550.0 * t)));
    }
    return frames;
}

double rms(const std::vector<float>& samples, std::size_t channel) {
    double sum = 0.0;
    for (std::size_t i = channel; i < samples.size(); i += 2) {
        sum += double{samples[i]} * samples[i];
    }
    // Divides by the frame count of one channel, half the vector's size, so a 0.7 sine gives about
    // 0.49.
    return std::sqrt(sum / static_cast<double>(samples.size() / 2));
}

struct Decoded {
    SF_INFO info{};
    std::vector<float> floats;
    std::vector<short> shorts;
    std::string title;
    std::string artist;
};

Decoded decode(const std::filesystem::path& path) {
    Decoded d;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &d.info);
    // A failed open is recorded as a test failure and an empty Decoded is returned, so the
    // callers' size checks also fail instead of reading from a null handle.
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return d;
    }
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* artist = sf_get_string(file, SF_STR_ARTIST);
    d.title = title != nullptr ? title : "";
    d.artist = artist != nullptr ? artist : "";
    // FLAC is read as 16-bit integers so it can be compared exactly; every other format is read as
    // floats, which the level check uses.
    if ((d.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
        d.shorts.resize(static_cast<std::size_t>(d.info.frames) * 2);
        sf_readf_short(file, d.shorts.data(), d.info.frames);
    } else {
        d.floats.resize(static_cast<std::size_t>(d.info.frames) * 2);
        sf_readf_float(file, d.floats.data(), d.info.frames);
    }
    sf_close(file);
    return d;
}

class SoundFileEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Uses one folder per test name under the system temp folder. It is cleared first, so
        // files from an earlier run cannot be taken for this run's.
        folder = std::filesystem::temp_directory_path() /
                 ("vorn-encoder-test-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Encodes the frames in blocks of a tick.
    std::filesystem::path encode(EncodedFormat format, const std::string& name,
                                 const std::vector<float>& frames) {
        const std::filesystem::path path = folder / name;
        const int descriptor = Platform::createExclusive(path.string());
        // EXPECT rather than ASSERT, since gtest's ASSERT only works in functions returning void
        // and this one returns a path; a failure is recorded and the encoding goes on.
        EXPECT_GE(descriptor, 0);
        SoundFileEncoder encoder;
        std::string error;
        EXPECT_TRUE(encoder.open(descriptor, format, {"Ostrelle", "Qorvid / QMZ"}, error)) << error;
        for (std::size_t at = 0; at < frames.size(); at += 2 * 196) {
            const std::size_t end = std::min(frames.size(), at + 2 * 196);
            EXPECT_TRUE(encoder.write(std::span<const float>(frames).subspan(at, end - at), error))
                << error;
        }
        EXPECT_TRUE(encoder.finish(error)) << error;
        // The test closes the descriptor itself, after finish, and expects the close to succeed.
        EXPECT_EQ(Platform::closeDescriptor(descriptor), 0);
        return path;
    }

    std::filesystem::path folder;
};

// FLAC holds the 16-bit WAV's samples exactly: decoded, every sample is the WAV's conversion.
TEST_F(SoundFileEncoderTest, FlacDecodesToTheWavSamples) {
    const std::vector<float> frames = chord();
    const Decoded d = decode(encode(EncodedFormat::Flac, "song.flac", frames));
    EXPECT_EQ(d.info.samplerate, 44'100);
    EXPECT_EQ(d.info.channels, 2);
    EXPECT_EQ(d.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(d.shorts.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Matching toPcm16 even where the left channel passes full scale shows the FLAC path
        // clamps exactly as the WAV conversion does.
        ASSERT_EQ(d.shorts[i], toPcm16(frames[i])) << i;
    }
    EXPECT_EQ(d.title, "Ostrelle");
    EXPECT_EQ(d.artist, "Qorvid / QMZ");
}

// The lossy formats: the song's length within the codec's delay, the level of each channel
// within half a decibel, and the tags.
TEST_F(SoundFileEncoderTest, LossyFormatsKeepLengthLevelAndTags) {
    struct Case {
        EncodedFormat format;
        const char* name;
        int rate;
        int delayFrames;  // what the codec may add or take at the ends
    };
    const Case cases[] = {
        {EncodedFormat::OggVorbis, "song.ogg", 44'100, 2048},
        {EncodedFormat::Opus, "song.opus", 48'000, 960},
        {EncodedFormat::Mp3, "song.mp3", 44'100, 2 * 1152},
    };
    const std::vector<float> frames = chord();
    for (const Case& c : cases) {
        const Decoded d = decode(encode(c.format, c.name, frames));
        EXPECT_EQ(d.info.samplerate, c.rate) << c.name;
        EXPECT_EQ(d.info.channels, 2) << c.name;
        // This is two seconds at the decoded rate: 88,200 frames for Vorbis and MP3, and 96,000
        // for Opus, which comes back at 48 kHz. The allowance is each codec's delay, from 960 to
        // 2,304 frames.
        const double expected = 2.0 * c.rate;
        EXPECT_NEAR(static_cast<double>(d.info.frames), expected, c.delayFrames) << c.name;
        for (std::size_t channel = 0; channel < 2; ++channel) {
            // rms divides by each signal's own frame count, so the decoded file's different rate
            // and length do not shift the level. A 0.5 dB limit is a ratio of about 1.06.
            const double want = rms(frames, channel);
            const double got = rms(d.floats, channel);
            EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 0.5) << c.name << " " << channel;
        }
        EXPECT_EQ(d.title, "Ostrelle") << c.name;
        EXPECT_EQ(d.artist, "Qorvid / QMZ") << c.name;
    }
}

}  // namespace
}  // namespace Vorn
