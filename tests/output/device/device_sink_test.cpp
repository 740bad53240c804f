#include "output/device/device_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "tests/fakes.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeClock;
using Testing::FakeDevice;

constexpr std::uint32_t kTick = 196;

class DeviceSinkTest : public ::testing::Test {
protected:
    DeviceSinkTest() : clock(log), device(std::make_shared<FakeDevice>(log)) {
        clock.hang = &device->hang;
    }
    ~DeviceSinkTest() override { device->letGo(); }

    // Writes ticks blocks of one tick, frame f holding (f + 1, -(f + 1)).
    bool writeTicks(DeviceSink& sink, std::uint32_t ticks) {
        for (std::uint32_t t = 0; t < ticks; ++t) {
            std::vector<float> block;
            for (std::uint32_t f = 0; f < kTick; ++f) {
                block.push_back(static_cast<float>(written + 1));
                block.push_back(-static_cast<float>(written + 1));
                ++written;
            }
            if (!sink.write(block)) {
                return false;
            }
        }
        return true;
    }
    std::uint32_t ready() const { return device->progress->framesReady.load(); }

    CallLog log;
    FakeClock clock;
    std::shared_ptr<FakeDevice> device;
    std::ostringstream errors;
    std::uint32_t written = 0;
};

TEST_F(DeviceSinkTest, BufferHoldsTheSongAndStartsSilent) {
    DeviceSink sink(device, clock, errors);
    ASSERT_TRUE(sink.open(10 * kTick + 50));
    EXPECT_EQ(log, (CallLog{"device open 2x44100", "device prepare 4020"}));
    // The device's buffer is the feed, with room for the song twice over for seeks back.
    for (std::uint32_t i = 0; i < 2 * 4020; ++i) {
        ASSERT_EQ(device->buffer[i], 0.0f) << i;
    }
    ASSERT_TRUE(writeTicks(sink, 11));  // the last block crosses the end: its rest is dropped
    EXPECT_EQ(ready(), 2010u);
    EXPECT_EQ(device->buffer[2 * 2009], 2010.0f);
    EXPECT_EQ(device->buffer[2 * 2009 + 1], -2010.0f);
    EXPECT_TRUE(writeTicks(sink, 1));
    EXPECT_EQ(ready(), 2010u);
    EXPECT_TRUE(sink.close());
    EXPECT_EQ(log, (CallLog{"device open 2x44100", "device prepare 4020", "device stop",
                            "device release", "device close"}));
    EXPECT_EQ(errors.str(), "");
}

// The device starts once what it takes at once, and a second more, is in: a request then
// never finds the renderer behind.
TEST_F(DeviceSinkTest, StartsOncePrerollIsIn) {
    struct Case {
        std::uint32_t bufferFrames;
        std::uint32_t songTicks;
        std::uint32_t startTick;  // the block after which the device starts
    };
    const Case cases[] = {
        {0, 1000, 225},       // 44,100 frames: 225 ticks
        {11'025, 1000, 282},  // 55,125 frames: 281.25 ticks
        {11'025, 100, 100},   // a song shorter than the pre-roll starts when it is all in
    };
    for (const Case& c : cases) {
        log.clear();
        written = 0;
        device->bufferFrames_ = c.bufferFrames;
        DeviceSink sink(device, clock, errors);
        ASSERT_TRUE(sink.open(std::uint64_t{c.songTicks} * kTick));
        EXPECT_EQ(sink.prerollFrames(), std::min(c.bufferFrames + 44'100, c.songTicks * kTick));
        std::uint32_t startedAfter = 0;
        for (std::uint32_t tick = 1; tick <= c.songTicks; ++tick) {
            ASSERT_TRUE(writeTicks(sink, 1));
            if (tick == 5) {
                sink.startPlayback();
            }
            if (startedAfter == 0 && log.back() == "device submit") {
                startedAfter = tick;
            }
        }
        ASSERT_TRUE(sink.finish());
        EXPECT_EQ(startedAfter, c.startTick) << c.bufferFrames;
        EXPECT_EQ(device->framesReadyAtStart, c.startTick * kTick);
        EXPECT_TRUE(sink.close());
    }
    EXPECT_EQ(errors.str(), "");
}

TEST_F(DeviceSinkTest, NeverStartsWithoutTheGoAhead) {
    DeviceSink sink(device, clock, errors);
    ASSERT_TRUE(sink.open(1000 * kTick));
    ASSERT_TRUE(writeTicks(sink, 1000));
    ASSERT_TRUE(sink.finish());
    EXPECT_FALSE(sink.needsWatching());
    EXPECT_TRUE(sink.close());
    EXPECT_EQ(std::count(log.begin(), log.end(), "device submit"), 0);
}

TEST_F(DeviceSinkTest, NoDeviceIsReportedAndTheRunGoesOnSilently) {
    struct Case {
        const char* name;
        bool nullDevice;
        const char* hangsIn;
        bool available;
        std::string message;
    };
    const Case cases[] = {
        {"none on this system", true, "", true,
         "vorn: no audio device, playing nothing: no audio device on this system\n"},
        {"refused", false, "", false,
         "vorn: no audio device, playing nothing: the fake has no device\n"},
        {"frozen", false, "open", true,
         "vorn: no audio device, playing nothing: the audio device did not answer within 5 s\n"},
    };
    for (const Case& c : cases) {
        CallLog caseLog;
        FakeClock caseClock(caseLog);
        auto caseDevice = std::make_shared<FakeDevice>(caseLog);
        caseClock.hang = &caseDevice->hang;
        caseDevice->available = c.available;
        caseDevice->hangsIn = c.hangsIn;
        std::ostringstream caseErrors;
        {
            DeviceSink sink(c.nullDevice ? nullptr : caseDevice, caseClock, caseErrors);
            ASSERT_TRUE(sink.open(100 * kTick)) << c.name;
            std::vector<float> block(2 * kTick, 0.5f);
            for (int t = 0; t < 100; ++t) {
                ASSERT_TRUE(sink.write(block)) << c.name;
            }
            sink.startPlayback();
            EXPECT_TRUE(sink.finish()) << c.name;
            EXPECT_FALSE(sink.needsWatching()) << c.name;
            EXPECT_TRUE(sink.watch(100'000)) << c.name;
            EXPECT_TRUE(sink.close()) << c.name;
        }
        EXPECT_EQ(caseErrors.str(), c.message) << c.name;
        // A device that hung is never called again; the open it hung in may still return.
        caseDevice->letGo();
        const CallLog expected = c.nullDevice ? CallLog{}
                                 : std::string(c.hangsIn) == "open"
                                     ? CallLog{"gave up after 5000", "device open 2x44100"}
                                     : CallLog{"device open 2x44100"};
        EXPECT_EQ(caseLog, expected) << c.name;
    }
}

TEST_F(DeviceSinkTest, DeviceThatCannotStartIsReportedAndTheRunGoesOn) {
    struct Case {
        const char* hangsIn;
        bool startable;
        std::string reason;
        CallLog tail;  // after open and prepare
    };
    const Case cases[] = {
        {"",
         false,
         "the fake cannot start",
         {"device submit", "device stop", "device release", "device close"}},
        {"submit",
         true,
         "the audio device did not answer within 5 s",
         {"gave up after 5000", "device submit"}},
    };
    for (const Case& c : cases) {
        CallLog caseLog;
        FakeClock caseClock(caseLog);
        auto caseDevice = std::make_shared<FakeDevice>(caseLog);
        caseClock.hang = &caseDevice->hang;
        caseDevice->startable = c.startable;
        caseDevice->hangsIn = c.hangsIn;
        std::ostringstream caseErrors;
        {
            DeviceSink sink(caseDevice, caseClock, caseErrors);
            ASSERT_TRUE(sink.open(10));
            sink.startPlayback();
            // Tried once: the blocks after the pre-roll and the end of rendering do not ask
            // again, nor report again.
            for (int block = 0; block < 5; ++block) {
                ASSERT_TRUE(sink.write(std::vector<float>(4, 0.25f)));
            }
            EXPECT_TRUE(sink.finish());
            EXPECT_FALSE(sink.needsWatching());
            EXPECT_EQ(sink.framesHeard(), std::nullopt);
            EXPECT_TRUE(sink.close());
        }
        // A device that hung may still read the buffer: it outlives the sink.
        caseDevice->letGo();
        if (std::string(c.hangsIn) == "submit") {
            EXPECT_EQ(caseDevice->buffer[19], 0.25f);
        }
        EXPECT_EQ(caseErrors.str(),
                  "vorn: cannot start audio playback, playing nothing: " + c.reason + "\n");
        CallLog expected = {"device open 2x44100", "device prepare 20"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(caseLog, expected);
    }
}

// What the status line reads: the frames played once the device plays, 0 before, nothing
// where no device plays; and the frames rendered so far, as the device reads them.
TEST_F(DeviceSinkTest, TellsWhatIsHeard) {
    {
        DeviceSink sink(device, clock, errors);
        ASSERT_TRUE(sink.open(1000 * kTick));
        EXPECT_EQ(sink.framesHeard(), 0u);
        EXPECT_TRUE(sink.renderedFrames().empty());
        device->played = 0;
        sink.startPlayback();
        ASSERT_TRUE(writeTicks(sink, 300));  // past the pre-roll of 225 ticks: playing
        EXPECT_EQ(sink.framesHeard(), 0u);
        device->played = 5000;
        EXPECT_EQ(sink.framesHeard(), 5000u);
        const std::span<const float> frames = sink.renderedFrames();
        ASSERT_EQ(frames.size(), 2u * 300 * kTick);
        EXPECT_EQ(frames.data(), device->buffer);
        EXPECT_EQ(frames[2 * 4999], 5000.0f);
        device->failed = true;
        EXPECT_FALSE(sink.watch(1000));
        EXPECT_EQ(sink.framesHeard(), std::nullopt);
        EXPECT_FALSE(sink.close());
    }
    {
        std::ostringstream noDevice;
        DeviceSink sink(nullptr, clock, noDevice);
        ASSERT_TRUE(sink.open(kTick));
        EXPECT_EQ(sink.framesHeard(), std::nullopt);
        EXPECT_TRUE(sink.close());
    }
}

// A device that holds a second between what it has played and the speaker: what is heard is a
// second behind, and once the device has taken the whole song, the second plays out by the clock.
TEST_F(DeviceSinkTest, WhatIsHeardLagsByTheDevicesBuffer) {
    device->bufferFrames_ = 44'100;
    DeviceSink sink(device, clock, errors);
    ASSERT_TRUE(sink.open(1000 * kTick));
    sink.startPlayback();
    ASSERT_TRUE(writeTicks(sink, 1000));
    ASSERT_TRUE(sink.finish());
    struct Step {
        std::uint32_t played;
        std::uint32_t now;
        std::uint32_t heard;
    };
    const Step steps[] = {
        {0, 1000, 0},
        {30'000, 1100, 0},
        {50'000, 1200, 5'900},
        {196'000, 5000, 151'900},           // the whole song taken
        {196'000, 5500, 151'900 + 22'050},  // half a second later
        {196'000, 6000, 196'000},
        {196'000, 9000, 196'000},
    };
    for (const Step& step : steps) {
        device->played = step.played;
        clock.now = step.now;
        EXPECT_EQ(sink.framesHeard(), step.heard) << step.played << " at " << step.now;
    }
    EXPECT_TRUE(sink.close());
}

// The listener's controls change what the device is given only where it cannot be reading:
// beyond what it has played, its buffer and a margin. Frame f of the song holds f + 1, so the
// feed shows which song frame it plays.
TEST_F(DeviceSinkTest, PauseSeekAndGainChangeOnlyWhatTheDeviceHasNotAskedFor) {
    device->bufferFrames_ = 1000;
    DeviceSink sink(device, clock, errors);
    ASSERT_TRUE(sink.open(1000 * kTick));
    sink.startPlayback();
    ASSERT_TRUE(writeTicks(sink, 300));  // past the pre-roll of 45,100 frames: playing
    ASSERT_EQ(ready(), 300 * kTick);
    const auto feedAt = [&](std::uint32_t frame) { return device->buffer[2 * frame]; };

    // Paused at 10,000 played: the device keeps what it may be reading, and gets no more.
    device->played = 10'000;
    const std::uint32_t point = 10'000 + 1000 + DeviceSink::kTakeBackMarginFrames;
    ASSERT_TRUE(sink.setPaused(true));
    EXPECT_EQ(ready(), point);
    const auto end = [&] { return device->progress->framesEnd.load(); };
    EXPECT_EQ(end(), point);            // the silence after it is the pause, not a gap
    ASSERT_TRUE(writeTicks(sink, 10));  // rendering goes on, into the song
    EXPECT_EQ(ready(), point);
    device->played = point;  // the device has played all it was given: the run waits
    clock.now += 60'000;
    EXPECT_TRUE(sink.playingOn());
    EXPECT_EQ(feedAt(point - 1), static_cast<float>(point));

    // A second forward, while paused: on resuming, the feed goes on a second further.
    ASSERT_TRUE(sink.seek(44'100));
    EXPECT_EQ(ready(), point);
    ASSERT_TRUE(sink.setPaused(false));
    EXPECT_EQ(end(), PlaybackProgress::kNoEnd);
    const std::uint32_t rendered = 310 * kTick;
    const std::uint32_t resumed = point + 44'100;  // the song frame after the seek
    EXPECT_EQ(ready(), point + (rendered - resumed));
    EXPECT_EQ(feedAt(point - 1), static_cast<float>(point));
    EXPECT_EQ(feedAt(point), static_cast<float>(resumed + 1));
    EXPECT_EQ(sink.songFrameAt(point - 1), point - 1);
    EXPECT_EQ(sink.songFrameAt(point), resumed);
    EXPECT_EQ(sink.songFrameAt(point + 5), resumed + 5);

    // The device has everything up to the end of the feed: a gain applies to what comes next.
    device->played = ready();
    const std::uint32_t gainFrom = ready();
    ASSERT_TRUE(sink.setGain(0.5f));
    ASSERT_TRUE(writeTicks(sink, 1));
    EXPECT_EQ(feedAt(gainFrom - 1), static_cast<float>(rendered));
    EXPECT_EQ(feedAt(gainFrom), 0.5f * static_cast<float>(rendered + 1));
    // Back past the start stops at the start; forward past what is rendered stops there.
    ASSERT_TRUE(sink.seek(-10 * 44'100));
    EXPECT_EQ(feedAt(ready() - 1), 0.5f * static_cast<float>(ready() - gainFrom - kTick));
    EXPECT_EQ(sink.songFrameAt(gainFrom + kTick), 0u);
    // This one takes back what the seek back gave beyond the device's reach, and there is
    // nothing to give after it until more is rendered.
    ASSERT_TRUE(sink.seek(10'000'000));
    const std::uint32_t reach = gainFrom + 1000 + DeviceSink::kTakeBackMarginFrames;
    EXPECT_EQ(ready(), reach);
    EXPECT_EQ(sink.songFrameAt(reach), rendered + kTick);
    // Rendered to its end, the song ends the feed: silence after it is no gap either.
    ASSERT_TRUE(writeTicks(sink, 1000 - 311));
    ASSERT_TRUE(sink.finish());
    EXPECT_EQ(end(), ready());
    EXPECT_TRUE(sink.close());
    EXPECT_EQ(errors.str(), "");
}

// Before the device starts, everything may be taken back; without a device nothing changes.
TEST_F(DeviceSinkTest, ControlsBeforeTheStartAndWithoutADevice) {
    {
        DeviceSink sink(device, clock, errors);
        ASSERT_TRUE(sink.open(1000 * kTick));
        ASSERT_TRUE(writeTicks(sink, 10));
        ASSERT_TRUE(sink.seek(5 * kTick));
        EXPECT_EQ(ready(), 5u * kTick);
        EXPECT_EQ(device->buffer[0], static_cast<float>(5 * kTick + 1));
        EXPECT_TRUE(sink.close());
    }
    {
        std::ostringstream noDevice;
        DeviceSink sink(nullptr, clock, noDevice);
        ASSERT_TRUE(sink.open(kTick));
        EXPECT_FALSE(sink.setPaused(true));
        EXPECT_FALSE(sink.seek(1));
        EXPECT_FALSE(sink.setGain(0.5f));
        EXPECT_TRUE(sink.close());
    }
}

TEST_F(DeviceSinkTest, StreamThatStopsIsReportedAsLostOnce) {
    DeviceSink sink(device, clock, errors);
    ASSERT_TRUE(sink.open(1000 * kTick));
    sink.startPlayback();
    ASSERT_TRUE(writeTicks(sink, 300));
    ASSERT_TRUE(sink.needsWatching());
    device->failed = true;
    EXPECT_FALSE(writeTicks(sink, 1));
    EXPECT_FALSE(sink.write(std::vector<float>(2 * kTick)));
    EXPECT_FALSE(sink.finish());
    EXPECT_FALSE(sink.watch(10'000));
    EXPECT_FALSE(sink.needsWatching());
    EXPECT_FALSE(sink.close());
    EXPECT_EQ(errors.str(), "vorn: audio device lost: the fake stream stopped\n");
    EXPECT_EQ(log.back(), "device close");
}

// The watchdog, looking every 100 ms as the final wait does: a device that has frames to play
// and plays none for 30 s is lost; one that stops for less (suspended from outside) and comes
// back plays on; one that has never played since its start was never asked for audio, told
// after 3 s; time the process itself was stopped is not held against the device.
TEST_F(DeviceSinkTest, WatchdogTellsASuspendedDeviceFromALostOne) {
    struct Step {
        std::uint32_t from;    // ms: from this watch on
        std::uint32_t played;  // the device has played this many frames
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::uint32_t start;                 // ms on the clock at the first watch
        std::uint32_t duration;              // ms watched
        std::vector<std::uint32_t> skipped;  // watches left out: the process was stopped
        std::string latency;
        std::string message;  // on errors, when lost
        std::uint32_t lostAt;
    };
    const std::uint32_t all = 1000 * kTick;
    const std::string away = "vorn: audio device lost: it played nothing for 30 s\n";
    const Case cases[] = {
        {"stalled", {{0, 5000}}, 0, 40'000, {}, "", away, 30'000},
        {"moving", {{0, 5000}, {2000, 6000}, {4000, 7000}, {6000, all}}, 0, 40'000, {}, "", "", 0},
        {"suspended 5 s",
         {{0, 5000}, {1000, 6000}, {6000, 6100}, {7000, all}},
         0,
         40'000,
         {},
         "",
         "",
         0},
        {"suspended 29.9 s", {{0, 5000}, {29'900, 6000}, {40'000, all}}, 0, 50'000, {}, "", "", 0},
        {"all played", {{0, all}}, 0, 60'000, {}, "", "", 0},
        {"never asked",
         {{0, 0}},
         0,
         10'000,
         {},
         "",
         "vorn: no audio played: the sound system never asked for any after the start\n",
         3000},
        {"never asked, latency set",
         {{0, 0}},
         0,
         10'000,
         {},
         "PULSE_LATENCY_MSEC=10 is set",
         "vorn: no audio played: the sound system never asked for any after the start "
         "(PULSE_LATENCY_MSEC=10 is set)\n",
         3000},
        {"process stopped 40 s", {{0, 5000}, {45'000, all}}, 0, 50'000, {1000, 41'000}, "", "", 0},
        {"wrapped clock", {{0, 5000}}, 0xFFFF'FF00, 40'000, {}, "", away, 0x0000'7430},
    };
    for (const Case& c : cases) {
        std::ostringstream caseErrors;
        written = 0;
        device->latency = c.latency;
        DeviceSink sink(device, clock, caseErrors);
        ASSERT_TRUE(sink.open(all));
        sink.startPlayback();
        ASSERT_TRUE(writeTicks(sink, 1000));
        ASSERT_TRUE(sink.finish());
        std::optional<std::uint32_t> lostAt;
        for (std::uint32_t since = 0; since < c.duration && !lostAt; since += 100) {
            const std::uint32_t t = c.start + since;
            if (!c.skipped.empty() && since > c.skipped[0] && since < c.skipped[1]) {
                continue;
            }
            for (const Step& step : c.steps) {
                if (since >= step.from) {
                    device->played = step.played;
                }
            }
            if (!sink.watch(t)) {
                lostAt = t;
            }
        }
        EXPECT_EQ(caseErrors.str(), c.message) << c.name;
        EXPECT_EQ(lostAt.value_or(0), c.lostAt) << c.name;
        EXPECT_EQ(sink.close(), !lostAt) << c.name;
    }
}

// At the end, once: how often the sound system ran dry and how much silence played where the
// song was late; nothing when playback was seamless or never started, and nothing more after a
// loss, which says enough.
TEST_F(DeviceSinkTest, GapsAreToldOnceAtTheEnd) {
    struct Case {
        const char* name;
        std::uint32_t underflows;
        std::uint64_t late;
        bool start;
        bool fail;
        std::string message;
    };
    const Case cases[] = {
        {"seamless", 0, 0, true, false, ""},
        {"ran dry once", 1, 0, true, false,
         "vorn: playback had gaps: the sound system ran out of audio 1 time\n"},
        {"late", 0, 4410, true, false,
         "vorn: playback had gaps: 4410 frames of silence (0.10 s) played where the song was "
         "late\n"},
        {"both", 3, 441, true, false,
         "vorn: playback had gaps: the sound system ran out of audio 3 times, and 441 frames of "
         "silence (0.01 s) played where the song was late\n"},
        {"never started", 3, 441, false, false, ""},
        {"lost", 3, 441, true, true, "vorn: audio device lost: the fake stream stopped\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream caseErrors;
        written = 0;
        device->failed = false;
        DeviceSink sink(device, clock, caseErrors);
        ASSERT_TRUE(sink.open(10 * kTick));
        if (c.start) {
            sink.startPlayback();
        }
        ASSERT_TRUE(writeTicks(sink, 10));
        ASSERT_TRUE(sink.finish());
        device->underflowCount = c.underflows;
        device->lateFrames = c.late;
        device->failed = c.fail;
        sink.watch(0);
        EXPECT_EQ(sink.close(), !c.fail) << c.name;
        EXPECT_EQ(caseErrors.str(), c.message) << c.name;
    }
    device->failed = false;
}

// The run's end waits for a device held up past it: playing on while the listener has yet to
// hear the last frame, through the device's own buffer, and a margin after.
TEST_F(DeviceSinkTest, PlaysOnUntilTheLastFrameIsHeard) {
    device->bufferFrames_ = 1000;
    DeviceSink sink(device, clock, errors);
    EXPECT_FALSE(sink.playingOn());
    ASSERT_TRUE(sink.open(100 * kTick));
    sink.startPlayback();
    ASSERT_TRUE(writeTicks(sink, 100));
    ASSERT_TRUE(sink.finish());
    device->played = 5000;
    EXPECT_TRUE(sink.playingOn());
    device->played = 100 * kTick;  // taken, but its buffer still holds the last 1000 frames
    clock.now = 50'000;
    EXPECT_TRUE(sink.watch(50'000));  // the watchdog notes the moment
    clock.now = 50'022;               // 970 frames later
    EXPECT_TRUE(sink.playingOn());
    clock.now = 50'023;  // all heard by the device's word (22.7 ms); a margin after it
    EXPECT_TRUE(sink.playingOn());
    clock.now = 50'521;
    EXPECT_TRUE(sink.playingOn());
    clock.now = 50'522;
    EXPECT_FALSE(sink.playingOn());
    EXPECT_TRUE(sink.close());
    EXPECT_FALSE(sink.playingOn());
}

// A name that matches no output, or several, is the user's mistake: one line, and the run does
// not go on; a good name opens that output.
TEST_F(DeviceSinkTest, OutputIsChosenByName) {
    {
        DeviceSink sink(device, clock, errors);
        EXPECT_TRUE(sink.open(10, "JACK"));
        EXPECT_FALSE(sink.nameRefused());
        EXPECT_TRUE(sink.close());
    }
    EXPECT_EQ(log.front(), "device open 2x44100 on JACK");
    DeviceSink sink(device, clock, errors);
    EXPECT_FALSE(sink.open(10, "usb"));
    EXPECT_TRUE(sink.nameRefused());
    EXPECT_EQ(errors.str(),
              "vorn: no audio output matches \"usb\"; vorn --list-devices lists them\n");
}

TEST_F(DeviceSinkTest, DeviceThatDoesNotStopIsLeftWithItsBuffer) {
    device->hangsIn = "stop";
    {
        DeviceSink sink(device, clock, errors);
        ASSERT_TRUE(sink.open(10));
        sink.startPlayback();
        ASSERT_TRUE(sink.write(std::vector<float>(20, 0.25f)));
        ASSERT_TRUE(sink.finish());
        EXPECT_FALSE(sink.close());
    }
    EXPECT_EQ(errors.str(), "vorn: audio device lost: it did not stop within 5 s\n");
    device->letGo();
    // The stop returned after all: the buffer it may have read until then is still there.
    EXPECT_EQ(device->buffer[19], 0.25f);
    EXPECT_EQ(log,
              (CallLog{"device open 2x44100", "device prepare 20", "device submit",
                       "gave up after 5000", "device stop", "device release", "device close"}));
}

TEST_F(DeviceSinkTest, AnAbsurdSongLengthIsReportedNotThrown) {
    DeviceSink sink(device, clock, errors);
    EXPECT_FALSE(sink.open(std::uint64_t{1} << 40));
    EXPECT_EQ(errors.str(),
              "vorn: cannot allocate the audio buffer (26388279066624 bytes): Cannot allocate "
              "memory\n");
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace Vorn
