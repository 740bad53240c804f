/*
 * Tests FallbackDevice, which is built from a preferred and a fallback FakeDevice, each writing
 * its calls into its own CallLog. For the default output, open asks the preferred device first. If
 * that device is Absent, the fallback is opened and the fallback's result and reason stand. If the
 * preferred device answers Failed, that answer ends the open and the fallback is never asked. Once
 * a device has opened, buffer size, underflows, latency, failure and playback all go to that
 * device. Listing outputs and opening a named output go only to the fallback.
 */
#include "output/device/fallback_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeDevice;

// Each device keeps its own log, so a test sees which one was asked.
class FallbackDeviceTest : public ::testing::Test {
protected:
    FallbackDeviceTest() {
        auto first = std::make_unique<FakeDevice>(preferredLog);
        auto second = std::make_unique<FakeDevice>(fallbackLog);
        // The raw pointers are taken before ownership moves into FallbackDevice, so tests can
        // still set fake state; they stay valid while the fixture's device lives.
        preferred = first.get();
        fallback = second.get();
        // Different buffer sizes, 100 and 200, show through bufferFrames() which device opened.
        preferred->bufferFrames_ = 100;
        fallback->bufferFrames_ = 200;
        device = std::make_unique<FallbackDevice>(std::move(first), std::move(second));
    }

    // Plays one request's worth through whichever device opened: prepare, submit, the figures
    // and the end, as the sink does.
    void playThrough() {
        // The 8-float buffer is prepared as 4 frames, which the fake logs as "device prepare 4".
        device->prepare(buffer.data(), 4, progress);
        std::string reason;
        EXPECT_TRUE(device->submit(reason));
        // framesPlayed is called but leaves no log entry, as kPlayed shows.
        device->framesPlayed();
        device->stop();
        device->release();
        device->close();
    }

    CallLog preferredLog;
    CallLog fallbackLog;
    FakeDevice* preferred = nullptr;
    FakeDevice* fallback = nullptr;
    std::unique_ptr<FallbackDevice> device;
    std::vector<float> buffer = std::vector<float>(8);
    PlaybackProgress progress;
};

// This is the log tail of playThrough; each test puts the open entry before it, and a default
// DeviceFormat logs as 2x44100.
const CallLog kPlayed = {"device prepare 4", "device submit", "device stop", "device release",
                         "device close"};

TEST_F(FallbackDeviceTest, TheDefaultPlaysOnThePreferredDeviceWhereItsSystemIsThere) {
    std::string reason;
    EXPECT_EQ(device->open(DeviceFormat{}, reason), DeviceOpen::Opened);
    EXPECT_EQ(device->bufferFrames(), 100u);
    preferred->underflowCount = 3;
    EXPECT_EQ(device->underflows(), 3u);
    preferred->latency = "PULSE_LATENCY_MSEC=10 is set";
    EXPECT_EQ(device->latencySetting(), "PULSE_LATENCY_MSEC=10 is set");
    preferred->failed = true;
    EXPECT_EQ(device->failure(), "the fake stream stopped");
    playThrough();
    CallLog expected = {"device open 2x44100"};
    expected.insert(expected.end(), kPlayed.begin(), kPlayed.end());
    EXPECT_EQ(preferredLog, expected);
    EXPECT_TRUE(fallbackLog.empty());
}

TEST_F(FallbackDeviceTest, WithoutThePreferredSystemTheFallbackPlaysSilently) {
    preferred->available = false;
    preferred->unavailableAs = DeviceOpen::Absent;
    std::string reason;
    EXPECT_EQ(device->open(DeviceFormat{}, reason), DeviceOpen::Opened);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(device->bufferFrames(), 200u);
    playThrough();
    // The absent preferred device still logs its open attempt, so it is always tried first for the
    // default output.
    EXPECT_EQ(preferredLog, CallLog{"device open 2x44100"});
    CallLog expected = {"device open 2x44100"};
    expected.insert(expected.end(), kPlayed.begin(), kPlayed.end());
    EXPECT_EQ(fallbackLog, expected);
}

// Where neither plays, the reason is the fallback's, as without the preferred device.
TEST_F(FallbackDeviceTest, WhenBothAreMissingTheFallbacksReasonIsTold) {
    preferred->available = false;
    preferred->unavailableAs = DeviceOpen::Absent;
    fallback->available = false;
    fallback->unavailableAs = DeviceOpen::Failed;
    std::string reason;
    EXPECT_EQ(device->open(DeviceFormat{}, reason), DeviceOpen::Failed);
    // The reason comes from the fallback's Failed open, not from the preferred device's Absent.
    EXPECT_EQ(reason, "the fake has no device");
}

// A system that is there and refuses is the answer: the fallback would reach the same system
// another way.
TEST_F(FallbackDeviceTest, ARefusalOfThePreferredSystemIsTheAnswer) {
    preferred->available = false;
    preferred->unavailableAs = DeviceOpen::Failed;
    std::string reason;
    EXPECT_EQ(device->open(DeviceFormat{}, reason), DeviceOpen::Failed);
    EXPECT_EQ(reason, "the fake has no device");
    // A refusal from the preferred device leaves the fallback's log empty: it was never opened.
    EXPECT_TRUE(fallbackLog.empty());
}

TEST_F(FallbackDeviceTest, NamedOutputsAndTheListAreTheFallbacks) {
    std::string reason;
    std::vector<std::string> labels;
    for (const DeviceOutput& output : device->outputs(reason)) {
        labels.push_back(output.label());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"default (ALSA)", "pulse (ALSA)",
                                                "system (JACK Audio Connection Kit)"}));
    EXPECT_EQ(device->open(DeviceFormat{2, 44100, "jack"}, reason), DeviceOpen::Opened);
    // A name that matches no fallback output gives NoSuchOutput, and the preferred device is still
    // not consulted.
    EXPECT_EQ(device->open(DeviceFormat{2, 44100, "nothing"}, reason), DeviceOpen::NoSuchOutput);
    EXPECT_TRUE(preferredLog.empty());
    EXPECT_EQ(fallbackLog, (CallLog{"device outputs", "device open 2x44100 on jack",
                                    "device open 2x44100 on nothing"}));
}

}  // namespace
}  // namespace Vorn
