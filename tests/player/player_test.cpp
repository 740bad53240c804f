#include "player/player.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include "console/keys.h"
#include "output/device/device_sink.h"
#include "output/wav_format.h"
#include "platform/interrupt_signals.h"
#include "platform/pending_file.h"
#include "player/command_line.h"
#include "render/chunk_renderer.h"
#include "render/offline_song.h"
#include "render/score.h"
#include "tests/fakes.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FailingBuffer;
using Testing::FakeClock;
using Testing::FakeDevice;
using Testing::FakeTerminal;
using Testing::Saw;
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
        return runPlayer(arguments, clock, output, out, errors, *terminal, song);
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
    std::unique_ptr<Terminal> terminal = std::make_unique<NoTerminal>();
};

// The run's tracks play sawtooths, each panned its own way, so that files hold real sound.
void makeAudible(PlayerRun& run) {
    run.song.setup = [](Synthesizer& synthesizer, const SampleBank&) {
        for (std::uint32_t t = 0; t < kTrackCount; ++t) {
            synthesizer.track(t).setInstrument(std::make_unique<Saw>());
            synthesizer.track(t).setParameter(Track::kPan, 0.2f + 0.3f * static_cast<float>(t % 3));
        }
    };
}

// Three tracks of a few notes, the last one ending at tick 200.
std::vector<std::uint8_t> threeTrackScore() {
    ScoreBuilder b(3, kTempo);
    b.track(4).noteOn(0, 48, 100).noteOff(60, 48).noteOn(20, 55, 80).noteOff(120, 55);
    b.track(2).noteOn(30, 67, 127).noteOff(100, 67);
    b.track(4).noteOn(10, 72, 60).noteOff(40, 72).noteOn(0, 76, 90).noteOff(150, 76);
    return b.bytes;
}

// The texts the status line showed, in order, from what was written to standard error.
std::vector<std::string> statusTexts(const std::string& errors) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = errors.find('\r', at)) != std::string::npos) {
        const std::size_t end = errors.find('\r', at + 1);
        if (end == std::string::npos) {
            break;
        }
        std::string text = errors.substr(at + 1, end - at - 1);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) {
            texts.push_back(text);
        }
        at = end + 1;
    }
    return texts;
}

// "Playing 1:02.3 / ..." as seconds.
double shownSeconds(const std::string& text) {
    unsigned minutes = 0;
    double seconds = 0.0;
    std::sscanf(text.c_str(), "Playing %u:%lf", &minutes, &seconds);
    return minutes * 60.0 + seconds;
}

std::vector<float> readFloatWav(const std::filesystem::path& path) {
    const auto bytes = Testing::readFile(path);
    std::vector<float> samples;
    for (std::size_t at = wavHeaderBytes(WavEncoding::Float32); at + 4 <= bytes.size(); at += 4) {
        samples.push_back(std::bit_cast<float>(Testing::le32(bytes, at)));
    }
    return samples;
}

TEST(PlayerTest, StartsUpInOrderAndEndsAfterTheWait) {
    PlayerRun run(ScoreBuilder(1, kTempo).track(0).bytes);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));
    EXPECT_EQ(run.errors.str(), "");
    // The device buffer holds the 1024 ticks of the tail; the device starts once a second of
    // song is in (the fake takes nothing at once).
    const CallLog startUp = {
        "bank after banner",     "stored sounds", "setup",         "score", "device open 2x44100",
        "device prepare 401408", "clock",         "device submit", "clock"};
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
    // The device's buffer is the feed, with room for the song twice over; it is given the song.
    EXPECT_EQ(run.device->frameCapacity, 2 * 1024u * kFrames);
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

// While -wav renders, its header declares the whole run: 165 s, 29,106,000 bytes.
TEST(PlayerTest, WavFileDeclaresTheRunLengthWhileRendering) {
    EXPECT_EQ(kRunWavFrames, 7'276'500u);
    EXPECT_EQ(wavDataSizeField(WavEncoding::Pcm16, kRunWavFrames), 29'106'000u);
}

TEST(PlayerTest, WavModeWritesWhatWasRenderedAndWaitsBeforeClosing) {
    ScoreBuilder b(1, kTempo);
    b.track(2).noteOn(10, 60, 100).noteOff(20, 60);
    PlayerRun run(b.bytes);
    ASSERT_EQ(run.run({"-wav"}), 0);
    EXPECT_EQ(run.log, (CallLog{"bank after banner", "stored sounds", "setup", "score", "clock",
                                "clock", "sleep 160000", "clock"}));
    const std::uint64_t frames = (31u + 1024u) * kFrames;
    EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + frames * 4);
    std::ifstream in(PlayerRun::wavPath(), std::ios::binary);
    std::array<char, 44> header{};
    in.read(header.data(), header.size());
    const auto expected = wavHeader(WavEncoding::Pcm16, frames);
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

#if !defined(_WIN32)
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
#endif

#if !defined(_WIN32)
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
#endif

#if !defined(_WIN32)
// Stopped while it renders over the file of an earlier run, -wav keeps its partial file beside
// it, and the earlier file stays whole.
TEST(PlayerTest, SignalNeverReplacesAnOlderFile) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    std::ofstream(PlayerRun::wavPath()) << "a complete file of an earlier run";
    const std::string partial = PendingFile::partialName(PlayerRun::wavPath().string());
    run.onFrame = [](std::uint32_t sampleCount) {
        if (sampleCount == 50'000) {
            std::raise(SIGTERM);
        }
    };
    EXPECT_EQ(run.run({"-wav"}), 128 + SIGTERM);
    EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 33u);
    const auto bytes = Testing::readFile(partial);
    ASSERT_GT(bytes.size(), 44u);
    const std::size_t frames = (bytes.size() - 44) / 4;
    EXPECT_EQ(Testing::le32(bytes, 40), frames * 4);
    EXPECT_EQ(run.errors.str(), "vorn: interrupted by SIGTERM; the older " +
                                    PlayerRun::wavPath().string() + " is kept, and " + partial +
                                    " is partial: it holds " + describeWavHeld(frames) + "\n");
    std::filesystem::remove(partial);
}

// A name that leads to a device is written into, never replaced: -wav through a link to
// /dev/full fails as the device does, and the link stays.
TEST(PlayerTest, WavThroughALinkToADeviceWritesIntoIt) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    std::filesystem::create_symlink("/dev/full", PlayerRun::wavPath());
    EXPECT_EQ(run.run({"-wav"}), 1);
    EXPECT_EQ(run.errors.str(), "vorn: cannot write the WAV to " + PlayerRun::wavPath().string() +
                                    ": No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_symlink(PlayerRun::wavPath()));
    EXPECT_TRUE(run.clock.sleeps.empty());
}
#endif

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
                            run.errors, *run.terminal, run.song),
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
        {"stalls", false, "it played nothing for 30 s", 55'000},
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

// An unknown option is one line on standard error; the run goes on as it would without it.
TEST(PlayerTest, UnknownOptionsAreNamedAndTheRunGoesOn) {
    PlayerRun run(ScoreBuilder(1, kTempo).track(2).noteOn(0, 60, 9).noteOff(9, 60).bytes);
    EXPECT_EQ(run.run({"-wav", "-v", "stray", "--rend", "-"}), 0);
    EXPECT_EQ(run.errors.str(),
              "vorn: ignoring unknown option '-v' (see --help)\n"
              "vorn: ignoring unknown option '--rend' (see --help)\n");
    EXPECT_TRUE(std::filesystem::exists(PlayerRun::wavPath()));
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));

    PlayerRun help(ScoreBuilder(1, kTempo).bytes);
    EXPECT_EQ(help.run({"-x", "--help"}), 0);
    EXPECT_EQ(help.errors.str(), "vorn: ignoring unknown option '-x' (see --help)\n");
    EXPECT_EQ(help.out.str(), kUsage);
}

TEST(PlayerTest, ListsTheDevicesOutputsAtOnce) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    EXPECT_EQ(run.run({"--list-devices"}), 0);
    EXPECT_EQ(run.out.str(),
              "* default (ALSA)\n  pulse (ALSA)\n  system (JACK Audio Connection Kit)\n");
    EXPECT_EQ(run.errors.str(), "");
    EXPECT_EQ(run.log, CallLog{"device outputs"});
    EXPECT_TRUE(run.clock.sleeps.empty());

    PlayerRun none(ScoreBuilder(0, kTempo).bytes);
    none.device->available = false;
    EXPECT_EQ(none.run({"--list-devices"}), 1);
    EXPECT_EQ(none.out.str(), "");
    EXPECT_EQ(none.errors.str(), "vorn: no audio outputs to list: the fake has no device\n");

    PlayerRun frozen(ScoreBuilder(0, kTempo).bytes);
    frozen.device->hangsIn = "outputs";
    EXPECT_EQ(frozen.run({"--list-devices"}), 1);
    EXPECT_EQ(frozen.out.str(), "");
    EXPECT_EQ(frozen.errors.str(),
              "vorn: no audio outputs to list: the audio device did not answer within 5 s\n");
    frozen.device->letGo();
}

// --device chooses the output; a name that matches none is one line and status 2 before
// anything renders or waits.
TEST(PlayerTest, DeviceIsChosenByName) {
    PlayerRun chosen(ScoreBuilder(0, kTempo).bytes);
    EXPECT_EQ(chosen.run({"--device", "jack"}), 0);
    EXPECT_NE(std::find(chosen.log.begin(), chosen.log.end(), "device open 2x44100 on jack"),
              chosen.log.end());
    EXPECT_EQ(chosen.errors.str(), "");

    PlayerRun unknown(ScoreBuilder(0, kTempo).bytes);
    EXPECT_EQ(unknown.run({"--device", "usb"}), 2);
    EXPECT_EQ(unknown.errors.str(),
              "vorn: no audio output matches \"usb\"; vorn --list-devices lists them\n");
    EXPECT_EQ(unknown.out.str(), kBanner);
    EXPECT_EQ(unknown.framesRendered(), 0u);
    EXPECT_TRUE(unknown.clock.sleeps.empty());
}

// Stopped (Ctrl-Z) for the whole of the usual run and continued, the device has the rest of the
// song still to play: the run ends once it has, not at 165 s, and the stop is not taken for a
// lost device.
TEST(PlayerTest, RunEndsWhenTheDeviceHasPlayedTheLastFrame) {
    PlayerRun run(ScoreBuilder(0, kTempo).bytes);
    const std::uint32_t all = 1024 * kFrames;
    bool stopped = false;
    std::uint32_t playedOut = 0;
    run.device->played = all / 2;
    run.clock.onSleep = [&](std::uint32_t now) {
        if (!stopped) {
            stopped = true;
            run.clock.now += 165'000;  // the process was stopped meanwhile
            return;
        }
        // Continued: the device plays on in real time, 4,410 frames a tenth of a second.
        run.device->played = std::min(all, run.device->played.load() + 4410);
        if (run.device->played.load() == all && playedOut == 0) {
            playedOut = now;
        }
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.errors.str(), "");
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));
    ASSERT_NE(playedOut, 0u);
    EXPECT_EQ(run.clock.now, playedOut + DeviceSink::kEndMarginMilliseconds);
    EXPECT_GT(run.clock.now - 1000, kRunMilliseconds);
}

// ---- On a terminal -----------------------------------------------------------------------------

// The status line shows what the device has played, not what is rendered (all of it, long
// before): the position within a tenth of a second below the device's, the section there, and
// meters of the frames played since the last look.
TEST(PlayerTest, StatusLineShowsWhatTheDeviceHasPlayed) {
    // One loud note on track 0 from tick 600 (2.67 s) to tick 900 (4.00 s).
    PlayerRun run(ScoreBuilder(1, kTempo).track(2).noteOn(600, 60, 127).noteOff(300, 60).bytes);
    makeAudible(run);
    const SongSection sections[] = {{"first", 1, 2}, {"second", 3, 100}};  // bar 3 at 3.41 s
    run.song.sections = sections;
    auto terminal = std::make_unique<FakeTerminal>();
    terminal->keyboard = false;
    run.terminal = std::move(terminal);
    run.device->played = 0;
    std::vector<std::uint32_t> played = {0};  // what the device had played at each draw
    run.clock.onSleep = [&run, &played](std::uint32_t now) {
        // Playing since rendering ended at 6 s, and a little behind that.
        run.device->played = (now - 6000) * 441 / 10 + 123;
        played.push_back(run.device->framesPlayed());
    };
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.out.str(), std::string(kBanner) + std::string(kEndMessage));
    EXPECT_EQ(run.slept(), 160'000u);

    const std::vector<std::string> texts = statusTexts(run.errors.str());
    std::size_t playing = 0;
    for (std::size_t i = 0; i < texts.size() && texts[i].starts_with("Playing "); ++i) {
        ASSERT_LT(i, played.size());
        const double heard = played[i] / 44100.0;
        const double shown = shownSeconds(texts[i]);
        EXPECT_LE(shown, heard + 1e-9) << texts[i];
        EXPECT_GT(shown, heard - 0.1) << texts[i];
        EXPECT_NE(texts[i].find(" / 0:08.5  "), std::string::npos) << texts[i];
        EXPECT_NE(texts[i].find(heard < 768 * kFrames / 44100.0 ? "  first " : "  second "),
                  std::string::npos)
            << texts[i];
        const bool loud = texts[i].find("L ............") == std::string::npos;
        // The meter follows what was played: silent before the note, lit while it sounds.
        if (heard < 2.6) {
            EXPECT_FALSE(loud) << texts[i];
        } else if (heard > 2.8 && heard < 3.9) {
            EXPECT_TRUE(loud) << texts[i];
        }
        EXPECT_EQ(texts[i].find("q quits"), std::string::npos) << "no keys: " << texts[i];
        ++playing;
    }
    EXPECT_GT(playing, 80u);  // one a tenth of a second until the song has played
    ASSERT_GT(texts.size(), playing);
    EXPECT_EQ(texts[playing].rfind("The song has played to its end. Waiting, 2:3", 0), 0u)
        << texts[playing];
    EXPECT_TRUE(texts.back().ends_with("Waiting, 0:01 left; Ctrl-C quits safely.")) << texts.back();
    // Cleared at the end.
    EXPECT_TRUE(run.errors.str().ends_with(std::string(texts.back().size(), ' ') + "\r"));
}

// q: on the device, playback stops at once, during rendering as while waiting; into the file,
// the file is completed first. The run ends with 0 and the terminal as it was.
TEST(PlayerTest, QuitKeyEndsTheRunCleanly) {
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        std::uint32_t pressedAt;  // ms; 0: before the run began
        bool endMessage;
        std::uint32_t slept;
    };
    const Case cases[] = {
        {"device, rendering", {}, 0, false, 0},
        {"device, waiting", {}, 10'000, true, 4'000},
        {"file, rendering", {"-wav"}, 0, true, 0},
        {"file, waiting", {"-wav"}, 10'000, true, 4'000},
    };
    for (const Case& c : cases) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        auto terminal = std::make_unique<FakeTerminal>();
        FakeTerminal& keys = *terminal;
        run.terminal = std::move(terminal);
        if (c.pressedAt == 0) {
            keys.pressed = {'q'};
        }
        run.clock.onSleep = [&keys, &c](std::uint32_t now) {
            if (now == c.pressedAt) {
                keys.pressed.push_back('q');
            }
        };
        EXPECT_EQ(run.run(c.arguments), 0) << c.name;
        EXPECT_EQ(run.out.str(),
                  std::string(kBanner) + (c.endMessage ? std::string(kEndMessage) : ""))
            << c.name;
        EXPECT_EQ(run.slept(), c.slept) << c.name;
        EXPECT_EQ(keys.restored, 1) << c.name;
        EXPECT_FALSE(run.output.isOpen()) << c.name;
        EXPECT_EQ(statusTexts(run.errors.str()).empty(), false) << c.name;
        if (c.arguments.empty()) {
            EXPECT_EQ(run.log.back(), "device close") << c.name;
            if (c.pressedAt == 0) {
                // Stopped in the first chunk of ticks: the rest was never rendered.
                EXPECT_LT(run.ticksRendered(), 4 * kChunkTicks) << c.name;
            }
        } else {
            EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + 1024u * kFrames * 4)
                << c.name;
        }
    }
}

// Space pauses and resumes: the status line says so, and the run's end moves by the time
// paused; - lowers the gain of what the device is given. Into the file only q acts: the other
// keys do nothing there.
TEST(PlayerTest, PauseMovesTheEndAndOnlyTheDeviceTakesTheKeys) {
    for (const bool wav : {false, true}) {
        PlayerRun run(ScoreBuilder(1, kTempo).track(2).noteOn(0, 60, 127).noteOff(3000, 60).bytes);
        makeAudible(run);
        auto terminal = std::make_unique<FakeTerminal>();
        FakeTerminal& keys = *terminal;
        run.terminal = std::move(terminal);
        run.device->played = 0;
        run.clock.onSleep = [&run, &keys](std::uint32_t now) {
            run.device->played = (now - 6000) * 441 / 10;
            if (now == 10'000) {
                keys.pressed.push_back(' ');
            }
            if (now == 15'000) {
                keys.pressed.assign({' ', '-', '-'});
            }
        };
        ASSERT_EQ(
            run.run(wav ? std::vector<std::string_view>{"-wav"} : std::vector<std::string_view>{}),
            0);
        EXPECT_EQ(run.slept(), wav ? 160'000u : 165'000u) << wav;
        const std::vector<std::string> texts = statusTexts(run.errors.str());
        const auto shows = [&texts](std::string_view part) {
            return std::count_if(texts.begin(), texts.end(), [part](const std::string& text) {
                return text.find(part) != std::string::npos;
            });
        };
        if (wav) {
            EXPECT_EQ(shows("Paused"), 0);
            EXPECT_EQ(shows("dB"), 0);
            EXPECT_EQ(run.errors.str().find("Keys:"), std::string::npos);
        } else {
            // Paused, the position holds once the device has played what it was given: the
            // fake holds no buffer, so that is the take-back margin, a tenth of a second.
            std::vector<double> pausedAt;
            for (const std::string& text : texts) {
                if (text.starts_with("Paused  ")) {
                    pausedAt.push_back(shownSeconds("Playing " + text.substr(8)));
                }
            }
            ASSERT_FALSE(pausedAt.empty());
            EXPECT_NEAR(pausedAt.back(), pausedAt.front() + 0.1, 1e-9);
            EXPECT_GT(shows("  -2 dB"), 0);
            EXPECT_EQ(run.errors.str().rfind(std::string(kKeyLine), 0), 0u);
        }
    }
}

#if !defined(_WIN32)
// On a terminal the run takes SIGINT, SIGTERM and SIGHUP throughout, so that it puts the terminal
// back, and then ends by the signal as before; playing on the device it says nothing.
TEST(PlayerTest, SignalOnATerminalEndsTheRunWithTheTerminalPutBack) {
    struct Case {
        const char* name;
        bool whileRendering;
    };
    for (const Case& c : {Case{"rendering", true}, Case{"waiting", false}}) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        auto terminal = std::make_unique<FakeTerminal>();
        FakeTerminal& keys = *terminal;
        run.terminal = std::move(terminal);
        if (c.whileRendering) {
            run.onFrame = [](std::uint32_t sampleCount) {
                if (sampleCount == 50'000) {
                    std::raise(SIGINT);
                }
            };
        } else {
            run.clock.onSleep = [](std::uint32_t now) {
                if (now == 10'000) {
                    std::raise(SIGTERM);
                }
            };
        }
        EXPECT_EQ(run.run(), c.whileRendering ? 128 + SIGINT : 128 + SIGTERM) << c.name;
        EXPECT_EQ(keys.restored, 1) << c.name;
        EXPECT_EQ(run.errors.str().find("vorn:"), std::string::npos) << run.errors.str();
        EXPECT_EQ(run.log.back(), "device close") << c.name;
        EXPECT_EQ(run.slept(), c.whileRendering ? 0u : 4'000u) << c.name;
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "the player left its handler behind";
    }
}
#endif

// Quiet: no banner, no end message, no status line; errors still show. Keys still work.
TEST(PlayerTest, QuietLeavesOnlyErrors) {
    {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        run.terminal = std::make_unique<FakeTerminal>();
        ASSERT_EQ(run.run({"-wav", "--quiet"}), 0);
        EXPECT_EQ(run.out.str(), "");
        EXPECT_EQ(run.errors.str(), "");
        EXPECT_EQ(std::filesystem::file_size(PlayerRun::wavPath()), 44u + 1024u * kFrames * 4);
        EXPECT_EQ(run.slept(), 160'000u);
    }
    {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        run.device->available = false;
        ASSERT_EQ(run.run({"-q"}), 0);
        EXPECT_EQ(run.out.str(), "");
        EXPECT_EQ(run.errors.str(),
                  "vorn: no audio device, playing nothing: the fake has no device\n");
    }
}

// ---- Rendering into files ----------------------------------------------------------------------

// -o: the bytes of -wav's file, under the name asked for or on standard output, as fast as the
// song renders: no wait.
TEST(PlayerTest, RenderGivesTheWavFileWithoutWaiting) {
    PlayerRun wav(threeTrackScore());
    makeAudible(wav);
    ASSERT_EQ(wav.run({"-wav"}), 0);
    const auto expected = Testing::readFile(PlayerRun::wavPath());
    ASSERT_EQ(expected.size(), 44u + (200u + 1 + 1024) * kFrames * 4);

    Testing::TempFolder folder;
    const std::string path = (folder.path / "my song.wav").string();
    std::ofstream(path) << "an older file";
    {
        PlayerRun run(threeTrackScore());
        makeAudible(run);
        ASSERT_EQ(run.run({"-o", path}), 0);
        EXPECT_EQ(Testing::readFile(path), expected);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"my song.wav"});
        EXPECT_TRUE(run.clock.sleeps.empty());
        EXPECT_EQ(
            run.out.str(),
            std::string(kBanner) + "> Done rendering: 5.4 s of audio written to '" + path + "'\n");
        EXPECT_EQ(run.errors.str(), "");
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "device open 2x44100"), 0);
    }
    {
        PlayerRun run(threeTrackScore());
        makeAudible(run);
        ASSERT_EQ(run.run({"--render", "-"}), 0);
        const std::string streamed = run.out.str();
        EXPECT_EQ(std::vector<std::uint8_t>(streamed.begin(), streamed.end()), expected);
        EXPECT_TRUE(run.clock.sleeps.empty());
        EXPECT_EQ(
            run.errors.str(),
            std::string(kBanner) + "> Done rendering: 5.4 s of audio written to standard output\n");
    }
}

#if !defined(_WIN32)
// A named pipe, or a device, under the name is written into as it stands: a file made beside
// it would replace it.
TEST(PlayerTest, RenderIntoANamedPipeLeavesThePipe) {
    Testing::TempFolder folder;
    const std::string file = (folder.path / "song.wav").string();
    {
        PlayerRun run(threeTrackScore());
        makeAudible(run);
        ASSERT_EQ(run.run({"-o", file}), 0);
    }
    const std::string pipe = (folder.path / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    std::thread reader([&pipe, &received] {
        const int descriptor = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        // Until the writer is through; a deadline instead of a hang when it never comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::uint8_t> chunk(65536);
        while (descriptor >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{descriptor, POLLIN, 0};
            ::poll(&ready, 1, 100);
            const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
            if (count > 0) {
                received.insert(received.end(), chunk.begin(), chunk.begin() + count);
            } else if (count == 0 && !received.empty()) {
                break;
            }
        }
        ::close(descriptor);
    });
    PlayerRun run(threeTrackScore());
    makeAudible(run);
    EXPECT_EQ(run.run({"-o", pipe}), 0);
    reader.join();
    EXPECT_EQ(received, Testing::readFile(file));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"pipe", "song.wav"}));
    EXPECT_EQ(run.out.str(),
              std::string(kBanner) + "> Done rendering: 5.4 s of audio written to " + pipe + "\n");
}
#endif

#if !defined(_WIN32)
TEST(PlayerTest, RenderFailuresAreOneLine) {
    Testing::TempFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string_view> arguments;
        bool outputOnTerminal;
        std::string error;
    };
    const std::string missing = (folder.path / "missing" / "song.wav").string();
    const Case cases[] = {
        {"no such folder",
         {"-o", missing},
         false,
         "vorn: cannot create " + missing + ": No such file or directory\n"},
        {"a terminal",
         {"-o", "-"},
         true,
         "vorn: not writing the WAV to a terminal: redirect standard output or name a FILE\n"},
    };
    // A terminal under a name of its own.
    const int screen = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    ASSERT_EQ(::grantpt(screen), 0);
    ASSERT_EQ(::unlockpt(screen), 0);
    const std::string screenPath = ::ptsname(screen);
    const Case onScreen = {
        "a terminal by name",
        {"-o", screenPath},
        false,
        "vorn: cannot write " + screenPath + ": not writing the WAV to a terminal\n"};
    for (const Case& c : {cases[0], cases[1], onScreen}) {
        PlayerRun run(ScoreBuilder(0, kTempo).bytes);
        auto terminal = std::make_unique<FakeTerminal>();
        terminal->errorsTerminal = false;
        terminal->keyboard = false;
        terminal->outputTerminal = c.outputOnTerminal;
        run.terminal = std::move(terminal);
        EXPECT_EQ(run.run(c.arguments), 1) << c.name;
        EXPECT_EQ(run.errors.str(), c.error) << c.name;
        EXPECT_EQ(run.framesRendered(), 0u) << c.name;
        EXPECT_TRUE(run.clock.sleeps.empty()) << c.name;
    }
    EXPECT_TRUE(folder.names().empty());
    ::close(screen);
}
#endif

// --stems: each track alone in a float WAV named by number and role; together they are the mix.
TEST(PlayerTest, StemsAddUpToTheMix) {
    Testing::TempFolder folder;
    const std::filesystem::path stems = folder.path / "stems";
    PlayerRun run(threeTrackScore());
    makeAudible(run);
    const std::string_view roles[] = {"low", "", "high"};
    run.song.roles = roles;
    ASSERT_EQ(run.run({"--stems", stems.string()}), 0);
    EXPECT_TRUE(run.clock.sleeps.empty());
    EXPECT_EQ(run.out.str(), std::string(kBanner) +
                                 "> Done rendering: 3 stems of 5.4 s written to " + stems.string() +
                                 "\n");
    EXPECT_EQ(run.errors.str(), "");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(stems)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"00-low.wav", "01.wav", "02-high.wav"}));

    OfflineSong mix(RenderPath::Block, 1, run.song);
    std::vector<float> mixed;
    std::vector<float> block(2 * kFrames);
    while (mix.loop().renderTick(block.data())) {
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    std::vector<double> sum(mixed.size(), 0.0);
    for (const std::string& name : names) {
        const auto bytes = Testing::readFile(stems / name);
        const auto header = wavHeader(WavEncoding::Float32, mixed.size() / 2);
        ASSERT_TRUE(std::equal(header.begin(), header.end(), bytes.begin())) << name;
        const std::vector<float> stem = readFloatWav(stems / name);
        ASSERT_EQ(stem.size(), mixed.size()) << name;
        bool sounds = false;
        for (std::size_t i = 0; i < stem.size(); ++i) {
            sum[i] += stem[i];
            sounds = sounds || stem[i] != 0.0f;
        }
        EXPECT_TRUE(sounds) << name << " is silent";
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        ASSERT_NEAR(sum[i], mixed[i], 1e-6) << "sample " << i;
        largest = std::max(largest, std::fabs(static_cast<double>(mixed[i])));
    }
    EXPECT_GT(largest, 0.1);  // the comparison had something to compare
}

TEST(PlayerTest, StemsStopAfterTheOneUnderWayOnQ) {
    Testing::TempFolder folder;
    PlayerRun run(threeTrackScore());
    auto terminal = std::make_unique<FakeTerminal>();
    terminal->pressed = {'q'};
    run.terminal = std::move(terminal);
    const std::string stems = (folder.path / "stems").string();
    ASSERT_EQ(run.run({"--stems", stems}), 0);
    EXPECT_EQ(run.out.str(),
              std::string(kBanner) + "> Stopped: 1 of 3 stems written to " + stems + "\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stems),
                            std::filesystem::directory_iterator()),
              1);
}

// The stems take their names together once all are complete. Stopped short (q, a signal, a
// failed write), they take their names only in a folder that held none of the set's, as one
// file would; where older stems are there, the folder stays as it was. A folder where a stem
// should go is told before anything renders.
TEST(PlayerTest, BrokenStemSetNeverMixesWithOlderStems) {
    enum class Stop { None, Quit, Signal, FailedWrite, FolderInTheWay };
    struct Case {
        const char* name;
        Stop stop;
        bool older;
        int status;
        // Per stem: "older", "complete", "partial" or "" (absent).
        std::array<std::string, 3> stems;
        std::string outcome;  // the last line, on stdout for 0 and on stderr otherwise
    };
    constexpr std::uint32_t kStemFrames = 1024 * kFrames;  // three empty tracks: the tail
    const std::vector<Case> cases = {
        {"complete over older stems",
         Stop::None,
         true,
         0,
         {"complete", "complete", "complete"},
         "> Done rendering: 3 stems of 4.6 s written to STEMS\n"},
        {"q, a fresh folder",
         Stop::Quit,
         false,
         0,
         {"complete", "", ""},
         "> Stopped: 1 of 3 stems written to STEMS\n"},
        {"q, older stems",
         Stop::Quit,
         true,
         0,
         {"older", "older", "older"},
         "> Stopped: the stems in STEMS are as they were; the 1 new one was not kept\n"},
        {"a signal, a fresh folder",
         Stop::Signal,
         false,
         128 + SIGINT,
         {"complete", "partial", ""},
         "vorn: interrupted by SIGINT; 1 of 3 stems written to STEMS, and STEMS/01.wav is "
         "partial: it holds HELD\n"},
        {"a signal, older stems",
         Stop::Signal,
         true,
         128 + SIGINT,
         {"older", "older", "older"},
         "vorn: interrupted by SIGINT; the stems in STEMS are as they were; the 2 new ones were "
         "not kept\n"},
#if !defined(_WIN32)
        {"a failed write, a fresh folder",
         Stop::FailedWrite,
         false,
         1,
         {"partial", "", ""},
         "vorn: cannot write STEMS/00-low.wav: File too large; STEMS/00-low.wav is partial: it "
         "holds HELD\n"},
        {"a failed write, older stems",
         Stop::FailedWrite,
         true,
         1,
         {"older", "older", "older"},
         "vorn: cannot write STEMS/00-low.wav: File too large; the stems in STEMS are as they "
         "were; the 1 new one was not kept\n"},
#endif
        {"a folder where a stem goes",
         Stop::FolderInTheWay,
         false,
         1,
         {"", "", ""},
         "vorn: cannot create STEMS/01.wav: Is a directory\n"},
    };
    const std::array<std::string, 3> names = {"00-low.wav", "01.wav", "02-high.wav"};
    const std::string_view roles[] = {"low", "", "high"};
    for (const Case& c : cases) {
        Testing::TempFolder folder;
        const std::filesystem::path stems = folder.path / "stems";
        std::filesystem::create_directory(stems);
        for (const std::string& name : names) {
            if (c.older) {
                std::ofstream(stems / name) << "older";
            }
        }
        if (c.stop == Stop::FolderInTheWay) {
            std::filesystem::create_directory(stems / names[1]);
        }
        PlayerRun run(ScoreBuilder(3, kTempo).track(0).track(0).track(0).bytes);
        run.song.roles = roles;
        if (c.stop == Stop::Quit) {
            auto terminal = std::make_unique<FakeTerminal>();
            terminal->errorsTerminal = false;
            terminal->pressed = {'q'};
            run.terminal = std::move(terminal);
        }
        // The second stem is told to stop while it renders its frame 50,000.
        std::uint32_t stem = 0;
        std::uint32_t last = 0;
        if (c.stop == Stop::Signal) {
            run.onFrame = [&stem, &last](std::uint32_t sampleCount) {
                stem += sampleCount < last ? 1 : 0;
                last = sampleCount;
                if (stem == 1 && sampleCount == 50'000) {
                    std::raise(SIGINT);
                }
            };
        }
        int status = 0;
        {
#if !defined(_WIN32)
            // 100,000 frames of each stem fit.
            std::optional<Testing::FileSizeLimit> limit;
            if (c.stop == Stop::FailedWrite) {
                limit.emplace(58 + 100'000 * 8);
            }
#endif
            status = run.run({"--stems", stems.string()});
        }
        EXPECT_EQ(status, c.status) << c.name;

        std::string held;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::filesystem::path path = stems / names[i];
            const std::string& expected = c.stems[i];
            if (expected.empty()) {
                EXPECT_TRUE(!std::filesystem::exists(path) ||
                            (c.stop == Stop::FolderInTheWay && i == 1))
                    << c.name << ": " << names[i];
                continue;
            }
            const auto bytes = Testing::readFile(path);
            if (expected == "older") {
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "older") << c.name;
                continue;
            }
            ASSERT_GE(bytes.size(), 58u) << c.name << ": " << names[i];
            const std::uint64_t frames = (bytes.size() - 58) / 8;
            EXPECT_EQ(bytes.size(), 58 + frames * 8) << c.name;
            EXPECT_EQ(Testing::le32(bytes, 54), frames * 8) << c.name << ": a true header";
            if (expected == "complete") {
                EXPECT_EQ(frames, kStemFrames) << c.name << ": " << names[i];
            } else {
                EXPECT_LT(frames, kStemFrames) << c.name << ": " << names[i];
                EXPECT_GT(frames, 0u) << c.name << ": " << names[i];
                held = describeWavHeld(frames);
            }
        }
        // Nothing but the stems: no temporary file left behind.
        std::size_t present = 0;
        for (const std::string& name : names) {
            present += std::filesystem::exists(stems / name) ? 1 : 0;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stems),
                                std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(present))
            << c.name;

        std::string outcome = c.outcome;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"STEMS", stems.string()}, {"HELD", held}}) {
            for (std::size_t at = outcome.find(from); at != std::string::npos;
                 at = outcome.find(from, at + to.size())) {
                outcome.replace(at, from.size(), to);
            }
        }
        const std::string shown = c.status == 0 ? run.out.str() : run.errors.str();
        EXPECT_TRUE(shown.ends_with(outcome)) << c.name << ": " << shown;
        if (c.status != 0) {
            EXPECT_EQ(shown, outcome) << c.name << ": one line";
        }
        if (c.stop == Stop::FolderInTheWay) {
            EXPECT_EQ(run.framesRendered(), 0u) << c.name;
        }
    }
}

TEST(PlayerTest, StemsNeedAFolder) {
    Testing::TempFolder folder;
    const std::string file = (folder.path / "taken").string();
    std::ofstream(file) << "a file";
    PlayerRun run(threeTrackScore());
    EXPECT_EQ(run.run({"--stems", file}), 1);
    EXPECT_EQ(run.errors.str().rfind("vorn: cannot create " + file + ": ", 0), 0u)
        << run.errors.str();
    EXPECT_EQ(run.framesRendered(), 0u);
}

}  // namespace
}  // namespace Vorn
