// Stand-ins for the player's outside world: a clock that records sleeps and never waits, a
// device that records calls, a builder of score bytes, and the song's automation moved to a later
// song position.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "player/audio_device.h"
#include "player/clock.h"
#include "song/song.h"

namespace Vorn::Testing {

// Every fake appends to one log, so tests can check the order across them.
using CallLog = std::vector<std::string>;

class FakeClock : public Clock {
public:
    explicit FakeClock(CallLog& log) : log(log) {}

    // Each call returns the next scripted reading; the last one repeats.
    std::uint32_t milliseconds() override {
        const std::uint32_t now = readings.empty() ? 0 : readings.front();
        if (readings.size() > 1) {
            readings.pop_front();
        }
        log.push_back("clock");
        return now;
    }
    void sleepMilliseconds(std::uint32_t duration) override {
        sleeps.push_back(duration);
        log.push_back("sleep " + std::to_string(duration));
    }

    std::deque<std::uint32_t> readings;
    std::vector<std::uint32_t> sleeps;
    CallLog& log;
};

class FakeDevice : public AudioDevice {
public:
    explicit FakeDevice(CallLog& log) : log(log) {}

    bool open(const DeviceFormat& format, std::string& reason) override {
        log.push_back("device open " + std::to_string(format.channels) + "x" +
                      std::to_string(format.sampleRate));
        if (!available) {
            reason = "the fake has no device";
        }
        return available;
    }
    void prepare(const float* b, std::uint32_t frames, const PlaybackProgress& p) override {
        log.push_back("device prepare " + std::to_string(frames));
        buffer = b;
        frameCapacity = frames;
        progress = &p;
    }
    bool submit(std::string&) override {
        framesReadyAtStart = progress->framesReady.load();
        log.push_back("device submit");
        return true;
    }
    void stop() override {
        framesReadyAtStop = progress->framesReady.load();
        finishedAtStop = progress->finished.load();
        log.push_back("device stop");
    }
    void release() override { log.push_back("device release"); }
    void close() override { log.push_back("device close"); }

    bool available = true;
    const float* buffer = nullptr;
    std::uint32_t frameCapacity = 0;
    const PlaybackProgress* progress = nullptr;
    std::uint32_t framesReadyAtStart = 0;
    std::uint32_t framesReadyAtStop = 0;
    bool finishedAtStop = false;
    CallLog& log;
};

// Bytes of a score, built field by field.
class ScoreBuilder {
public:
    ScoreBuilder(std::int32_t trackCount, std::int32_t tempo) {
        int32(trackCount);
        int32(tempo);
    }
    ScoreBuilder& int32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        }
        return *this;
    }
    ScoreBuilder& track(std::int32_t eventCount) { return int32(eventCount); }
    ScoreBuilder& noteOn(std::uint16_t delta, std::uint8_t note, std::uint8_t velocity) {
        record(1, delta, note);
        bytes.push_back(velocity);
        return *this;
    }
    ScoreBuilder& noteOff(std::uint16_t delta, std::uint8_t note) { return record(0, delta, note); }
    ScoreBuilder& record(std::uint8_t type, std::uint16_t delta, std::uint8_t note) {
        bytes.push_back(type);
        bytes.push_back(static_cast<std::uint8_t>(delta));
        bytes.push_back(static_cast<std::uint8_t>(delta >> 8));
        bytes.push_back(note);
        return *this;
    }

    std::vector<std::uint8_t> bytes;
};

// The song's automation from a later song position: a loop counts frames from 0, so a short test
// score hears the curves as they stand shiftFrames into the song.
class ShiftedAutomation final : public Automation {
public:
    explicit ShiftedAutomation(std::uint32_t shiftFrames) : shift(shiftFrames) {}
    bool automates(std::uint32_t t) const override { return song.automates(t); }
    void apply(Synthesizer& s, std::uint32_t t, std::uint32_t n) const override {
        song.apply(s, t, n + shift);
    }
    std::int32_t lastAutomatedSlot(std::uint32_t t) const override {
        return song.lastAutomatedSlot(t);
    }
    bool holdsStill(std::uint32_t t, std::uint32_t first, std::uint32_t last) const override {
        return song.holdsStill(t, first + shift, last + shift);
    }

private:
    SongAutomation song;
    std::uint32_t shift = 0;
};

}  // namespace Vorn::Testing
