#include "player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include "player/chunk_renderer.h"
#include "player/interrupt_signals.h"
#include "player/score.h"
#include "player/wav_file.h"
#include "tests/player/fakes.h"
#include "tests/player/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeClock;
using Testing::FakeDevice;
using Testing::ScoreBuilder;

constexpr std::int32_t kTempo = 140;
constexpr std::uint32_t kFrames = 196;  // frames per tick at tempo 140

// An instrument that logs its notes with the tick during which they arrive.
class ProbeInstrument : public Instrument {
public:
    ProbeInstrument(CallLog& log, const std::uint32_t& framesRendered, std::uint32_t track)
        : log(log), framesRendered(framesRendered), track(track) {}
    float render() override { return 0.0f; }
    std::unique_ptr<Instrument> clone() const override {
        return std::unique_ptr<Instrument>(new ProbeInstrument(*this));
    }
    void start() override { note("on", velocityGain); }
    void release() override { note("off", 0.0f); }

private:
    ProbeInstrument(const ProbeInstrument& p)
        : Instrument(p), log(p.log), framesRendered(p.framesRendered), track(p.track) {}

    void note(const char* what, float gain) {
        const long number = std::lround(69.0 + 12.0 * std::log2(targetFrequency / 440.0));
        std::string entry = "tick " + std::to_string(framesRendered / kFrames) + " track " +
                            std::to_string(track) + " " + what + " " + std::to_string(number);
        if (gain > 0.0f) {
            entry += " velocity " + std::to_string(std::lround(std::sqrt(gain) * 127.0));
        }
        log.push_back(entry);
    }

    CallLog& log;
    const std::uint32_t& framesRendered;
    std::uint32_t track;
};

// Counts each track's frames as the automation is asked for them: it claims every track and never
// holds still, so it hears of every frame. Tracks may render on two threads, so each keeps its
// own count. onFrame, when set, hears of each frame of track 0, which every render path reaches
// frame by frame.
class FrameCounter final : public Automation {
public:
    FrameCounter(std::array<std::uint32_t, kTrackCount>& frames,
                 std::atomic<std::uint32_t>& outOfOrder,
                 const std::function<void(std::uint32_t)>& onFrame)
        : frames(frames), outOfOrder(outOfOrder), onFrame(onFrame) {}
    bool automates(std::uint32_t) const override { return true; }
    // A frame may be asked for again, never skipped nor taken back.
    void apply(Synthesizer&, std::uint32_t t, std::uint32_t sampleCount) const override {
        if (sampleCount != frames[t] && sampleCount + 1 != frames[t]) {
            ++outOfOrder;
        }
        frames[t] = sampleCount + 1;
        if (t == 0 && onFrame) {
            onFrame(sampleCount);
        }
    }
    std::int32_t lastAutomatedSlot(std::uint32_t) const override { return -1; }
    bool holdsStill(std::uint32_t, std::uint32_t, std::uint32_t) const override { return false; }

private:
    std::array<std::uint32_t, kTrackCount>& frames;
    std::atomic<std::uint32_t>& outOfOrder;
    const std::function<void(std::uint32_t)>& onFrame;
};

// One run of the player against fakes, with hooks that log the start-up steps.
class PlayerRun {
public:
    explicit PlayerRun(std::vector<std::uint8_t> score, std::string wavFile = wavPath().string())
        : scoreBytes(std::move(score)),
          clock(log),
          device(std::make_shared<FakeDevice>(log)),
          output(device, clock, errors, std::move(wavFile)) {
        clock.readings = {1000, 6000};
        clock.hang = &device->hang;
        song.makeBank = [this](Random&) {
            log.push_back(out.str() == kBanner ? "bank after banner" : "bank before banner");
            return std::make_unique<SampleBank>(SampleBank::Empty{});
        };
        song.loadStoredSounds = [this](SampleBank&) { log.push_back("stored sounds"); };
        song.setup = [this](Synthesizer& synthesizer, const SampleBank&) {
            log.push_back("setup");
            for (std::uint32_t t = 0; t < kTrackCount; ++t) {
                synthesizer.track(t).setInstrument(
                    std::make_unique<ProbeInstrument>(trackNotes[t], trackFrames[t], t));
            }
        };
        song.automation =
            std::make_shared<FrameCounter>(trackFrames, automationOutOfOrder, onFrame);
        song.scoreBytes = [this] {
            log.push_back("score");
            return std::span<const std::uint8_t>(scoreBytes);
        };
    }
    ~PlayerRun() {
        std::error_code ignored;
        std::filesystem::remove(wavPath(), ignored);
    }

    int run(std::vector<std::string_view> arguments = {}) {
        return runPlayer(arguments, clock, output, out, errors, song);
    }

    static std::string wavName() {
        return "vorn-player-test-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               ".wav";
    }
    static std::filesystem::path wavPath() {
        return std::filesystem::temp_directory_path() / wavName();
    }

    std::uint32_t framesRendered() const { return trackFrames[0]; }
    std::uint32_t ticksRendered() const { return framesRendered() / kFrames; }
    // The notes of every track, by tick and within a tick by track.
    CallLog notes() const {
        CallLog all;
        for (const CallLog& track : trackNotes) {
            all.insert(all.end(), track.begin(), track.end());
        }
        const auto tickOf = [](const std::string& entry) { return std::stoul(entry.substr(5)); };
        std::stable_sort(all.begin(), all.end(), [&](const std::string& a, const std::string& b) {
            return tickOf(a) < tickOf(b);
        });
        return all;
    }
    std::uint32_t slept() const {
        return std::accumulate(clock.sleeps.begin(), clock.sleeps.end(), 0u);
    }

    std::vector<std::uint8_t> scoreBytes;
    CallLog log;
    std::array<CallLog, kTrackCount> trackNotes;
    std::array<std::uint32_t, kTrackCount> trackFrames{};
    std::atomic<std::uint32_t> automationOutOfOrder{0};
    std::function<void(std::uint32_t)> onFrame;  // see FrameCounter
    std::ostringstream out;
    std::ostringstream errors;
    FakeClock clock;
    std::shared_ptr<FakeDevice> device;
    AudioOutput output;
    SongHooks song;
};

// An output stream whose writes fail, as on a full disk, from its failAfter-th byte on.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::size_t failAfter) : left(failAfter) {}

protected:
    int_type overflow(int_type c) override {
        if (left == 0) {
            errno = ENOSPC;
            return traits_type::eof();
        }
        --left;
        taken += traits_type::to_char_type(c);
        return c;
    }

public:
    std::size_t left;
    std::string taken;
};

TEST(PlayerTest, StartsUpInOrderAndEndsAfterTheWait) {
    PlayerRun run(ScoreBuilder(1, kTempo).track(0).bytes);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));
    EXPECT_EQ(run.errors.str(), "");
    // The device buffer holds the 1024 ticks of the tail; the device starts once a second of
    // song is in (the fake takes nothing at once).
    const CallLog startUp = {
        "bank after banner",     "stored sounds", "setup",         "score", "device open 2x44100",
        "device prepare 200704", "clock",         "device submit", "clock"};
    ASSERT_GT(run.log.size(), startUp.size() + 3);
    EXPECT_TRUE(std::equal(startUp.begin(), startUp.end(), run.log.begin()));
    EXPECT_EQ(CallLog(run.log.end() - 3, run.log.end()),
              (CallLog{"device stop", "device release", "device close"}));
    // Rendering began at 1000 ms and ended at 6000 ms: 160 s remain, waited for in short
    // sleeps while the device plays.
    EXPECT_EQ(run.slept(), 160'000u);
    EXPECT_EQ(*std::max_element(run.clock.sleeps.begin(), run.clock.sleeps.end()),
              kWatchMilliseconds);
    EXPECT_EQ(run.automationOutOfOrder, 0u);
    EXPECT_FALSE(run.output.isOpen());
}

TEST(PlayerTest, EmptyScoreRendersExactlyTheTail) {
    PlayerRun run(ScoreBuilder(2, kTempo).track(0).track(0).bytes);
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.framesRendered(), 1024u * kFrames);
    EXPECT_EQ(run.device->frameCapacity, 1024u * kFrames);
    EXPECT_EQ(run.device->framesReadyAtStop, 1024u * kFrames);
    EXPECT_EQ(run.device->framesReadyAtStart, 44'100u);  // 225 ticks
    EXPECT_TRUE(run.notes().empty());
}

TEST(PlayerTest, DispatchesDueEventsByTrackThenRecordOrder) {
    ScoreBuilder b(3, kTempo);
    b.track(5).noteOn(2, 60, 127).noteOff(3, 60).noteOn(0, 62, 64).noteOff(0, 62).noteOn(0, 60, 1);
    b.track(0);
    b.track(3).noteOn(5, 70, 100).noteOff(0, 70).noteOn(0, 71, 90);
    PlayerRun run(b.bytes);
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.notes(), (CallLog{
                               "tick 2 track 0 on 60 velocity 127",
                               "tick 5 track 0 off 60",
                               "tick 5 track 0 on 62 velocity 64",
                               "tick 5 track 0 off 62",
                               "tick 5 track 0 on 60 velocity 1",
                               "tick 5 track 2 on 70 velocity 100",
                               "tick 5 track 2 off 70",
                               "tick 5 track 2 on 71 velocity 90",
                           }));
    // Tick 5 was the last with events left: ticks 0 to 5 + 1024.
    EXPECT_EQ(run.framesRendered(), (6u + 1024u) * kFrames);
}

TEST(PlayerTest, HighTracksAndOtherRecordsPlayNothingButDelayTheTail) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> score;
        std::uint32_t lastEventTick;
    };
    ScoreBuilder high(17, kTempo);
    for (int t = 0; t < 16; ++t) {
        high.track(0);
    }
    high.track(2).noteOn(300, 60, 100).noteOff(200, 60);
    const Case cases[] = {
        {"track 16", high.bytes, 500},
        {"type 7", ScoreBuilder(1, kTempo).track(1).record(7, 300, 60).bytes, 300},
        {"type 255", ScoreBuilder(2, kTempo).track(0).track(1).record(255, 40, 0).bytes, 40},
    };
    for (const Case& c : cases) {
        PlayerRun run(c.score);
        ASSERT_EQ(run.run(), 0) << c.name;
        EXPECT_TRUE(run.notes().empty()) << c.name;
        EXPECT_EQ(run.ticksRendered(), c.lastEventTick + 1 + 1024) << c.name;
    }
}

TEST(PlayerTest, WavArgumentMustBeTheWholeFirstArgument) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool wav;
    };
    const Case cases[] = {
        {{"-wav"}, true},   {{"-wav", "extra"}, true}, {{}, false},      {{"-WAV"}, false},
        {{"-wav "}, false}, {{"-wavx"}, false},        {{"wav"}, false}, {{"x", "-wav"}, false},
    };
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(1, kTempo).track(0).bytes);
        ASSERT_EQ(run.run(c.arguments), 0);
        const bool deviceUsed =
            std::find(run.log.begin(), run.log.end(), "device open 2x44100") != run.log.end();
        EXPECT_EQ(deviceUsed, !c.wav) << (c.arguments.empty() ? "" : c.arguments[0]);
        EXPECT_EQ(std::filesystem::exists(PlayerRun::wavPath()), c.wav);
    }
}

TEST(PlayerTest, WavModeWritesWhatWasRenderedAndWaitsBeforeClosing) {
    ScoreBuilder b(1, kTempo);
    b.track(2).noteOn(10, 60, 100).noteOff(20, 60);
    PlayerRun run(b.bytes);
    ASSERT_EQ(run.run({"-wav"}), 0);
    EXPECT_EQ(run.log, (CallLog{"bank after banner", "stored sounds", "setup", "score", "clock",
                                "clock", "sleep 160000", "clock"}));
    const std::uint64_t dataBytes = (31u + 1024u) * kFrames * 4u;
    EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + dataBytes);
    std::ifstream in(PlayerRun::wavPath(), std::ios::binary);
    std::array<char, 44> header{};
    in.read(header.data(), header.size());
    const auto expected = WavFile::header(static_cast<std::uint32_t>(dataBytes));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const std::uint8_t*>(header.data())));
}

TEST(PlayerTest, WaitEndsAtTheRunTimeWhateverTheClockDoes) {
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {1000, 1000, {165'000}},
        {1000, 165'999, {1}},
        {1000, 166'000, {}},                             // rendering took the whole time
        {1000, 500'000, {}},                             // and longer: never an unsigned underflow
        {0xFFFF'F000, 0x0000'0FFF, {165'000 - 0x1FFF}},  // the count wrapped
    };
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        run.clock.readings = {c.start, c.end};
        ASSERT_EQ(run.run({"-wav"}), 0);
        EXPECT_EQ(run.clock.sleeps, c.sleeps) << c.start << " " << c.end;
    }
}

TEST(PlayerTest, FailuresBeforeRenderingStopTheRun) {
    {
        PlayerRun run(ScoreBuilder(2, kTempo).track(1).bytes);  // ends inside the track
        EXPECT_EQ(run.run(), 1);
        EXPECT_EQ(run.errors.str().rfind("vorn: cannot load the score: ", 0), 0u)
            << run.errors.str();
        EXPECT_EQ(run.framesRendered(), 0u);
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "device open 2x44100"), 0);
    }
    {
        PlayerRun run(ScoreBuilder(1, kTempo).track(0).bytes);
        std::filesystem::create_directory(PlayerRun::wavPath());
        EXPECT_EQ(run.run({"-wav"}), 1);
        EXPECT_EQ(run.errors.str(),
                  "vorn: cannot create " + PlayerRun::wavPath().string() + ": Is a directory\n");
        EXPECT_EQ(run.framesRendered(), 0u);
        EXPECT_TRUE(run.clock.sleeps.empty());
        std::filesystem::remove(PlayerRun::wavPath());
    }
}

TEST(PlayerTest, FailedFileWriteEndsTheRunAtOnceWithAPartialFile) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    int status = 0;
    {
        Testing::FileSizeLimit limit(44 + 100'000);
        status = run.run({"-wav"});
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.errors.str(), "vorn: cannot write " + PlayerRun::wavPath().string() +
                                    ": File too large; the file is partial: it holds the first "
                                    "0.57 s (25000 frames)\n");
    EXPECT_EQ(run.out.str(), kBanner);
    EXPECT_TRUE(run.clock.sleeps.empty());
    EXPECT_LT(run.ticksRendered(), 1024u);
    EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + 100'000u);
}

// SIGINT, SIGTERM or SIGHUP while the file renders: the ticks already served are written, the
// file keeps what it holds and says so, and the run ends at once with 128 + the signal. The
// signal comes while frame 50,000 (in tick 255) renders; the tracks render some ticks ahead of
// the ticks the player serves, so the file ends on a whole tick no later than tick 255.
TEST(PlayerTest, SignalDuringRenderingLeavesATruthfulFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        run.onFrame = [signal](std::uint32_t sampleCount) {
            if (sampleCount == 50'000) {
                std::raise(signal);
            }
        };
        EXPECT_EQ(run.run({"-wav"}), 128 + signal);
        const auto bytes = Testing::readFile(PlayerRun::wavPath());
        ASSERT_GT(bytes.size(), 44u);
        const std::size_t frames = (bytes.size() - 44) / 4;
        EXPECT_EQ(bytes.size(), 44u + frames * 4);
        EXPECT_EQ(frames % kFrames, 0u);
        EXPECT_GE(frames, kFrames);
        EXPECT_LE(frames, 256u * kFrames);
        EXPECT_EQ(Testing::le32(bytes, 40), frames * 4);
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(frames) / 44100.0);
        EXPECT_EQ(run.errors.str(),
                  std::string("vorn: interrupted by ") + InterruptSignals::name(signal) + "; " +
                      PlayerRun::wavPath().string() + " is partial: it holds the first " + seconds +
                      " s (" + std::to_string(frames) + " frames)\n");
        EXPECT_EQ(run.out.str(), kBanner);
        EXPECT_TRUE(run.clock.sleeps.empty());
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "the player left its handler behind";
    }
}

TEST(PlayerTest, FailedConsoleWritesAreReportedOnceAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::size_t failAfter;
    };
    const Case cases[] = {{"the banner", 0}, {"the end message", kBanner.size()}};
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        FailingBuffer failing(c.failAfter);
        std::ostream out(&failing);
        EXPECT_EQ(runPlayer(std::vector<std::string_view>{"-wav"}, run.clock, run.output, out,
                            run.errors, run.song),
                  1)
            << c.name;
        EXPECT_EQ(run.errors.str(),
                  "vorn: cannot write to standard output: No space left on "
                  "device\n")
            << c.name;
        EXPECT_EQ(failing.taken, std::string(kBanner).substr(0, c.failAfter)) << c.name;
        EXPECT_EQ(run.framesRendered(), 1024u * kFrames) << c.name;
        EXPECT_EQ(run.slept(), 160'000u) << c.name;
        EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + 1024u * kFrames * 4u);
    }
}

// The device is lost during the final wait: one line, the device closed, status 1, and no
// more waiting.
TEST(PlayerTest, DeviceLostDuringTheWaitEndsTheRun) {
    struct Case {
        const char* name;
        bool streamStops;  // otherwise it stops taking frames
        std::string reason;
        std::uint32_t slept;  // from 5 s, when rendering ended
    };
    const Case cases[] = {
        {"stream stops", true, "the fake stream stopped", 25'000},
        {"stalls", false, "it played nothing for 3 s", 28'000},
    };
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        run.clock.onSleep = [&run, &c](std::uint32_t now) {
            if (now >= 1000 + 30'000) {
                if (c.streamStops) {
                    run.device->failed = true;
                } else {
                    run.device->played = std::min(run.device->played.load(), 1000u);
                }
            }
        };
        EXPECT_EQ(run.run(), 1) << c.name;
        EXPECT_EQ(run.errors.str(), "vorn: audio device lost: " + c.reason + "\n") << c.name;
        EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage)) << c.name;
        EXPECT_EQ(run.slept(), c.slept) << c.name;
        EXPECT_EQ(CallLog(run.log.end() - 3, run.log.end()),
                  (CallLog{"device stop", "device release", "device close"}))
            << c.name;
    }
}

TEST(PlayerTest, DeviceLostDuringRenderingEndsTheRunAtOnce) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    run.onFrame = [&run](std::uint32_t sampleCount) {
        if (sampleCount == 100'000) {
            run.device->failed = true;
        }
    };
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.errors.str(), "vorn: audio device lost: the fake stream stopped\n");
    EXPECT_EQ(run.out.str(), kBanner);
    // The tracks render at most a few chunks ahead of the tick the player serves.
    EXPECT_GE(run.ticksRendered(), 100'000u / kFrames + 1);
    EXPECT_LE(run.ticksRendered(), 100'000u / kFrames + 1 + 4 * kChunkTicks);
    EXPECT_TRUE(run.clock.sleeps.empty());
    EXPECT_EQ(run.log.back(), "device close");
}

TEST(PlayerTest, FrozenDeviceIsGivenUpAndTheRunGoesOnSilently) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    run.device->hangsIn = "open";
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.errors.str(),
              "vorn: no audio device, playing nothing: the audio device did not answer within "
              "5 s\n");
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));
    EXPECT_EQ(run.framesRendered(), 1024u * kFrames);
    EXPECT_EQ(run.clock.sleeps, std::vector<std::uint32_t>{160'000});
    run.device->letGo();
}

TEST(PlayerTest, CommandsAnswerAtOnceWithoutBuildingOrWaiting) {
    struct Case {
        std::vector<std::string_view> arguments;
        int status;
        CallLog log;  // nothing built, no device, no clock: only the MIDI export reads the score
    };
    const std::string midiPath =
        (std::filesystem::temp_directory_path() / "vorn-player-test-CommandsAnswerAtOnce.mid")
            .string();
    const Case cases[] = {
        {{"--help"}, 0, {}},
        {{"-h"}, 0, {}},
        {{"--version"}, 0, {}},
        {{"-wav", "--help"}, 0, {}},
        {{"-wav", "--version"}, 0, {}},
        {{"-wav", "--midi", midiPath}, 0, {"score"}},
        {{"--midi"}, 2, {}},
    };
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(1, kTempo).track(2).noteOn(0, 60, 9).noteOff(9, 60).bytes);
        EXPECT_EQ(run.run(c.arguments), c.status) << c.arguments.back();
        EXPECT_EQ(run.log, c.log) << c.arguments.back();
        EXPECT_TRUE(run.clock.sleeps.empty());
        EXPECT_EQ(run.framesRendered(), 0u);
        EXPECT_EQ(run.out.str().find(kBanner), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(PlayerRun::wavPath()));
    }
    EXPECT_TRUE(std::filesystem::exists(midiPath));
    std::filesystem::remove(midiPath);
}

}  // namespace
}  // namespace Vorn
