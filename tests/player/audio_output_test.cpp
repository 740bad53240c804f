/*
 * Drives AudioOutput through each of its modes against a FakeClock and a FakeDevice that append to
 * one shared CallLog, so a test can check both the bytes produced and the exact order of device
 * and clock calls. A run goes open, write, startPlayback, finish, optionally watch, then close,
 * and one object is reopened between runs. The WAV modes must leave the log empty, while device
 * mode is checked against the full logged call sequence.
 */
#include "player/audio_output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/fakes.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeClock;
using Testing::FakeDevice;
using Testing::TempFolder;

TEST(AudioOutputTest, OpenChoosesTheFileOrTheDevice) {
    TempFolder folder;
    CallLog log;
    FakeClock clock(log);
    auto device = std::make_shared<FakeDevice>(log);
    std::ostringstream errors;
    AudioOutput output(device, clock, errors, (folder.path / "out.wav").string());
    // Interleaved stereo: 392 samples make the 196 frames given as songFrames.
    const std::vector<float> block(2 * 196, 0.5f);

    // declaredFrames is far larger than what is written, yet the size check below still sees only
    // the 196 written frames.
    ASSERT_TRUE(
        output.open({.mode = OutputMode::WavFile, .songFrames = 196, .declaredFrames = 7'276'500}));
    EXPECT_TRUE(output.isOpen());
    EXPECT_TRUE(output.write(block));
    output.startPlayback();
    EXPECT_TRUE(output.finish());
    EXPECT_FALSE(output.needsWatching());
    EXPECT_TRUE(output.close());
    EXPECT_FALSE(output.isOpen());
    EXPECT_TRUE(log.empty()) << "WAV mode touched the device";
    // A 44-byte header plus 196 frames at 4 bytes each (two channels of two bytes) gives 828
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(folder.path / "out.wav"), 44u + 196u * 4u);

    // The same object, closed above, is reopened on the device.
    ASSERT_TRUE(output.open({.mode = OutputMode::Device, .songFrames = 196}));
    EXPECT_TRUE(output.write(block));
    output.startPlayback();
    EXPECT_TRUE(output.finish());
    EXPECT_TRUE(output.needsWatching());
    EXPECT_TRUE(output.watch(1000));
    EXPECT_TRUE(output.close());
    // The watch reads the clock once: the device has taken the whole song, and when matters.
    EXPECT_EQ(log, (CallLog{"device open 2x44100", "device prepare 392", "device submit", "clock",
                            "device stop", "device release", "device close"}));
    EXPECT_EQ(errors.str(), "");
}

TEST(AudioOutputTest, WavGoesWhereTheSettingsSay) {
    TempFolder folder;
    CallLog log;
    FakeClock clock(log);
    std::ostringstream errors;
    AudioOutput output(std::make_shared<FakeDevice>(log), clock, errors,
                       (folder.path / "own.wav").string());
    const std::vector<float> block(2 * 196, 0.5f);

    // wavPath overrides the path given to the constructor, and Float32 changes both header and
    // frame size.
    ASSERT_TRUE(output.open({.mode = OutputMode::WavFile,
                             .songFrames = 196,
                             .declaredFrames = 196,
                             .wavPath = (folder.path / "stem.wav").string(),
                             .encoding = WavEncoding::Float32}));
    EXPECT_TRUE(output.write(block));
    // A file output reports no frames heard and keeps no rendered samples.
    EXPECT_EQ(output.framesHeard(), std::nullopt);
    EXPECT_TRUE(output.renderedFrames().empty());
    EXPECT_TRUE(output.finish());
    EXPECT_TRUE(output.close());
    // A 58-byte header plus 196 frames of two 4-byte floats gives 1626 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder.path / "stem.wav"), 58u + 196u * 8u);

    std::ostringstream stream;
    ASSERT_TRUE(output.open({.mode = OutputMode::WavStream, .songFrames = 196, .stream = &stream}));
    EXPECT_TRUE(output.write(block));
    EXPECT_TRUE(output.finish());
    EXPECT_TRUE(output.close());
    // Without an encoding the stream gets the same 44 + 4-per-frame layout as the first file.
    EXPECT_EQ(stream.str().size(), 44u + 196u * 4u);

    // The constructor's own.wav was never created, and the stream mode wrote no file.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"stem.wav"});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(errors.str(), "");
}

TEST(AudioOutputTest, TellsWhatTheDevicePlays) {
    CallLog log;
    FakeClock clock(log);
    auto device = std::make_shared<FakeDevice>(log);
    std::ostringstream errors;
    AudioOutput output(device, clock, errors, "unused.wav");
    EXPECT_EQ(output.framesHeard(), std::nullopt);
    ASSERT_TRUE(output.open({.mode = OutputMode::Device, .songFrames = 196}));
    // framesHeard is empty until a device run is open, then follows the device's played count.
    EXPECT_EQ(output.framesHeard(), 0u);
    EXPECT_TRUE(output.write(std::vector<float>(2 * 196, 0.5f)));
    output.startPlayback();
    EXPECT_TRUE(output.finish());
    device->played = 100;
    EXPECT_EQ(output.framesHeard(), 100u);
    // All 392 written samples are kept; index 391 is the last.
    ASSERT_EQ(output.renderedFrames().size(), 2u * 196);
    EXPECT_EQ(output.renderedFrames()[391], 0.5f);
    EXPECT_TRUE(output.close());
    EXPECT_EQ(output.framesHeard(), std::nullopt);
}

// Unopened, write and finish fail while watch and close report success, and the device is never
// reached.
TEST(AudioOutputTest, NothingGoesOutUnopened) {
    CallLog log;
    FakeClock clock(log);
    std::ostringstream errors;
    AudioOutput output(std::make_shared<FakeDevice>(log), clock, errors, "unused.wav");
    EXPECT_FALSE(output.write(std::vector<float>(2, 0.0f)));
    output.startPlayback();
    EXPECT_FALSE(output.finish());
    EXPECT_TRUE(output.watch(0));
    EXPECT_TRUE(output.close());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace Vorn
