#include "player/audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "tests/player/fakes.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeDevice;

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class TempFolder {
public:
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("vorn-output-test-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

TEST(AudioOutputTest, HeaderForTheDeclaredSize) {
    const std::array<std::uint8_t, 44> expected = {
        0x52, 0x49, 0x46, 0x46, 0x74, 0x1F, 0xBC, 0x01, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x50, 0x1F, 0xBC, 0x01};
    EXPECT_EQ(AudioOutput::kDeclaredWavDataSize, 29'106'000u);
    EXPECT_EQ(AudioOutput::wavHeader(29'106'000), expected);
}

TEST(AudioOutputTest, SampleConversion) {
    struct Case {
        float sample;
        std::uint16_t bits;  // as written, low byte first
    };
    const Case cases[] = {
        {1.0f, 0x7FFF},
        {-1.0f, 0x8001},
        {2.5f, 0x7FFF},
        {-7.0f, 0x8001},
        {0.5f, 0x3FFF},
        {-0.5f, 0xC001},
        {0.00001f, 0x0000},
        {-0.00001f, 0x0000},
        {0.0f, 0x0000},
        {-0.0f, 0x0000},
        {0.99999f, 0x7FFE},
        {3.0518e-05f, 0x0000},
        {3.0519e-05f, 0x0001},
        {std::numeric_limits<float>::quiet_NaN(), 0x0000},
        {std::numeric_limits<float>::infinity(), 0x7FFF},
        {-std::numeric_limits<float>::infinity(), 0x8001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint16_t>(AudioOutput::toPcm16(c.sample)), c.bits) << c.sample;
    }
}

TEST(AudioOutputTest, WavFileHasDeclaredHeaderUntilFinishedThenTrueSizes) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    CallLog log;
    FakeDevice device(log);
    std::ostringstream errors;
    AudioOutput output(device, errors, path.string());
    output.wavMode = true;
    output.wavDataSize = AudioOutput::kDeclaredWavDataSize;
    ASSERT_TRUE(output.open());
    EXPECT_TRUE(output.isOpen());

    const float block[] = {0.5f, -0.5f, 1.0f, -2.0f, 0.0f, 0.25f};
    // 23 bytes: the stage takes whole floats only, 5 of them.
    ASSERT_TRUE(output.write(block, 23));
    ASSERT_TRUE(output.write(block, sizeof(block)));
    output.startPlayback();
    ASSERT_TRUE(output.finish());

    // Complete on disk before close: the program waits with the file open.
    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 44u + 22u);
    EXPECT_EQ(le32(bytes, 4), 22u + 36u);
    EXPECT_EQ(le32(bytes, 40), 22u);
    auto expected = AudioOutput::wavHeader(22);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    const std::vector<std::uint8_t> samples(bytes.begin() + 44, bytes.end());
    const std::vector<std::uint8_t> expectedSamples = {
        0xFF, 0x3F, 0x01, 0xC0, 0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00,              // 5 floats
        0xFF, 0x3F, 0x01, 0xC0, 0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00, 0xFF, 0x1F,  // 6 floats
    };
    EXPECT_EQ(samples, expectedSamples);

    EXPECT_TRUE(output.close());
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(log.empty()) << "WAV mode touched the device";
    EXPECT_EQ(errors.str(), "");
}

TEST(AudioOutputTest, WavHeaderKeepsDeclaredSizeBeforeFinish) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    CallLog log;
    FakeDevice device(log);
    std::ostringstream errors;
    AudioOutput output(device, errors, path.string());
    output.wavMode = true;
    output.wavDataSize = AudioOutput::kDeclaredWavDataSize;
    ASSERT_TRUE(output.open());
    const float block[] = {0.5f, -0.5f};
    ASSERT_TRUE(output.write(block, sizeof(block)));
    ASSERT_TRUE(output.close());
    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(le32(bytes, 40), 29'106'000u);
}

TEST(AudioOutputTest, UncreatableWavFileIsReported) {
    TempFolder folder;
    CallLog log;
    FakeDevice device(log);
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    std::filesystem::create_directory(folder.path / "taken.wav");
    const Case cases[] = {
        {folder.path / "missing" / "out.wav", "No such file or directory"},
        {folder.path / "taken.wav", "Is a directory"},
    };
    for (const Case& c : cases) {
        std::ostringstream errors;
        AudioOutput output(device, errors, c.path.string());
        output.wavMode = true;
        EXPECT_FALSE(output.open());
        EXPECT_FALSE(output.isOpen());
        EXPECT_EQ(errors.str(), "vorn: cannot create " + c.path.string() + ": " + c.reason + "\n");
        EXPECT_TRUE(output.close());
    }
    EXPECT_TRUE(log.empty());
}

TEST(AudioOutputTest, FullDiskIsReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    CallLog log;
    FakeDevice device(log);
    std::ostringstream errors;
    AudioOutput output(device, errors, "/dev/full");
    output.wavMode = true;
    ASSERT_TRUE(output.open());  // the header still fits the stream's buffer
    std::vector<float> block(1 << 16, 0.25f);
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        ok = output.write(block.data(), static_cast<std::uint32_t>(block.size() * 4));
    }
    if (ok) {
        ok = output.finish();
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(output.close());
    EXPECT_EQ(errors.str(), "vorn: cannot write /dev/full: No space left on device\n");
}

TEST(AudioOutputTest, CloseWithoutOpenMakesNoDeviceCall) {
    CallLog log;
    FakeDevice device(log);
    std::ostringstream errors;
    AudioOutput output(device, errors, "unused.wav", 16);
    EXPECT_TRUE(output.close());
    EXPECT_FALSE(output.isOpen());
    output.startPlayback();
    EXPECT_TRUE(log.empty());
}

TEST(AudioOutputTest, DeviceBufferStartsSilentAndBlocksStopAtCapacity) {
    CallLog log;
    FakeDevice device(log);
    std::ostringstream errors;
    AudioOutput output(device, errors, "unused.wav", 10);  // five frames
    ASSERT_TRUE(output.open());
    EXPECT_TRUE(output.isOpen());
    EXPECT_EQ(log, (CallLog{"device open 2x44100", "device prepare 5"}));
    ASSERT_NE(device.buffer, nullptr);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(device.buffer[i], 0.0f);
    }
    EXPECT_EQ(device.progress->framesReady.load(), 0u);

    const float first[] = {1, 2, 3, 4, 5, 6};
    const float crossing[] = {7, 8, 9, 10, 11, 12};
    const float beyond[] = {13, 14};
    ASSERT_TRUE(output.write(first, sizeof(first)));
    EXPECT_EQ(device.progress->framesReady.load(), 3u);
    output.startPlayback();
    ASSERT_TRUE(output.write(crossing, sizeof(crossing)));
    ASSERT_TRUE(output.write(beyond, sizeof(beyond)));
    const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(device.buffer[i], expected[i]) << i;
    }
    EXPECT_EQ(device.progress->framesReady.load(), 5u);
    output.startPlayback();  // a second start is not passed on

    EXPECT_FALSE(device.progress->finished.load());
    EXPECT_TRUE(output.finish());
    EXPECT_TRUE(device.progress->finished.load());
    EXPECT_TRUE(output.close());
    EXPECT_FALSE(output.isOpen());
    EXPECT_TRUE(device.finishedAtStop);
    EXPECT_EQ(log, (CallLog{"device open 2x44100", "device prepare 5", "device submit",
                            "device stop", "device release", "device close"}));
    EXPECT_EQ(device.framesReadyAtStart, 3u);
    EXPECT_EQ(device.framesReadyAtStop, 5u);

    // Opened again, the stage starts from the beginning of a fresh buffer.
    log.clear();
    ASSERT_TRUE(output.open());
    EXPECT_FALSE(device.progress->finished.load());
    ASSERT_TRUE(output.write(beyond, sizeof(beyond)));
    EXPECT_EQ(device.buffer[0], 13.0f);
    EXPECT_EQ(device.buffer[2], 0.0f);
    EXPECT_EQ(device.progress->framesReady.load(), 1u);
    EXPECT_TRUE(output.close());
    EXPECT_EQ(errors.str(), "");
}

TEST(AudioOutputTest, MissingDeviceWarnsOnceAndTheRunGoesOn) {
    CallLog log;
    FakeDevice device(log);
    device.available = false;
    std::ostringstream errors;
    AudioOutput output(device, errors, "unused.wav", 10);
    ASSERT_TRUE(output.open());
    EXPECT_TRUE(output.isOpen());
    const float block[] = {1, 2};
    EXPECT_TRUE(output.write(block, sizeof(block)));
    output.startPlayback();
    EXPECT_TRUE(output.close());
    EXPECT_EQ(log, CallLog{"device open 2x44100"});
    EXPECT_EQ(errors.str(), "vorn: no audio device, playing nothing: the fake has no device\n");
}

}  // namespace
}  // namespace Vorn
