// Stand-ins for the player's outside world: a clock that records sleeps and never waits, a
// device that records calls, a terminal whose keys the test presses, a stream that fills up, an
// instrument that sounds, a builder of score bytes, and the song's automation moved to a later
// song position.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal.h"
#include "output/device/audio_device.h"
#include "output/device/output_choice.h"
#include "platform/clock.h"
#include "song/song.h"
#include "synth/instrument.h"

namespace Vorn::Testing {

// Every fake appends to one log, so tests can check the order across them.
using CallLog = std::vector<std::string>;

// A device call that hangs until the test lets it go, as a frozen sound server does.
class Hang {
public:
    // On the calling thread of the device: blocks until released.
    void enter() {
        stuck.store(true, std::memory_order_release);
        while (!released.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    // On the test's thread: lets the call go on and waits until it has returned.
    void release(const std::atomic<bool>& returned) {
        released.store(true, std::memory_order_release);
        if (stuck.load(std::memory_order_acquire)) {
            while (!returned.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
        }
    }
    std::atomic<bool> stuck{false};
    std::atomic<bool> released{false};
};

class FakeClock : public Clock {
public:
    explicit FakeClock(CallLog& log) : log(log) {}

    // Each call returns the next scripted reading; after the last one, time moves by the
    // sleeps only.
    std::uint32_t milliseconds() override {
        if (!readings.empty()) {
            now = readings.front();
            readings.pop_front();
        }
        log.push_back("clock");
        return now;
    }
    void sleepMilliseconds(std::uint32_t duration) override {
        sleeps.push_back(duration);
        now += duration;
        log.push_back("sleep " + std::to_string(duration));
        if (onSleep) {
            onSleep(now);
        }
    }
    // A call that returns is waited for, however long it takes; one that hangs (see Hang)
    // runs out of time at once.
    bool waitUntil(const std::atomic<bool>& done, std::uint32_t timeout) override {
        for (;;) {
            if (done.load(std::memory_order_acquire)) {
                return true;
            }
            if (hang != nullptr && hang->stuck.load(std::memory_order_acquire)) {
                log.push_back("gave up after " + std::to_string(timeout));
                now += timeout;
                return false;
            }
            std::this_thread::yield();
        }
    }

    std::deque<std::uint32_t> readings;
    std::uint32_t now = 0;
    // Called after each sleep with the time then: what happens in the world meanwhile.
    std::function<void(std::uint32_t)> onSleep;
    std::vector<std::uint32_t> sleeps;
    const Hang* hang = nullptr;
    CallLog& log;
};

class FakeDevice : public AudioDevice {
public:
    explicit FakeDevice(CallLog& log) : log(log) {}
    ~FakeDevice() override { letGo(); }

    std::vector<DeviceOutput> outputs(std::string& reason) override {
        Call call(*this, "outputs");
        log.push_back("device outputs");
        if (!available) {
            reason = "the fake has no device";
            return {};
        }
        return knownOutputs;
    }
    DeviceOpen open(const DeviceFormat& format, std::string& reason) override {
        Call call(*this, "open");
        log.push_back("device open " + std::to_string(format.channels) + "x" +
                      std::to_string(format.sampleRate) +
                      (format.outputName.empty() ? "" : " on " + format.outputName));
        if (!available) {
            reason = "the fake has no device";
            return unavailableAs;
        }
        if (!format.outputName.empty()) {
            const OutputChoice choice = chooseOutput(knownOutputs, format.outputName);
            if (!choice.index) {
                reason = choice.problem;
                return DeviceOpen::NoSuchOutput;
            }
        }
        return DeviceOpen::Opened;
    }
    std::uint32_t bufferFrames() const override { return bufferFrames_; }
    void prepare(const float* b, std::uint32_t frames, const PlaybackProgress& p) override {
        log.push_back("device prepare " + std::to_string(frames));
        buffer = b;
        frameCapacity = frames;
        progress = &p;
    }
    bool submit(std::string& reason) override {
        Call call(*this, "submit");
        framesReadyAtStart = progress->framesReady.load();
        log.push_back("device submit");
        if (!startable) {
            reason = "the fake cannot start";
        }
        return startable;
    }
    std::uint32_t framesPlayed() const override {
        return progress != nullptr ? std::min(played.load(), progress->framesReady.load()) : 0;
    }
    std::uint32_t underflows() const override { return underflowCount.load(); }
    std::uint64_t framesLate() const override { return lateFrames.load(); }
    std::string latencySetting() const override { return latency; }
    std::optional<std::string> failure() const override {
        return failed.load() ? std::optional<std::string>(failureReason) : std::nullopt;
    }
    void stop() override {
        Call call(*this, "stop");
        framesReadyAtStop = progress->framesReady.load();
        log.push_back("device stop");
    }
    void release() override { log.push_back("device release"); }
    void close() override {
        log.push_back("device close");
        // stop, release and close are one call of the output stage, made on one thread.
        if (hangsIn == "stop") {
            returned.store(true, std::memory_order_release);
        }
    }

    // Lets a hanging call go on and waits until the thread that made it is through with the
    // device.
    void letGo() { hang.release(returned); }

    bool available = true;
    // What open says when the device is not available: Failed, or Absent (no sound system).
    DeviceOpen unavailableAs = DeviceOpen::Failed;
    bool startable = true;
    std::vector<DeviceOutput> knownOutputs = {{"default", "ALSA", true},
                                              {"pulse", "ALSA", false},
                                              {"system", "JACK Audio Connection Kit", false}};
    std::atomic<std::uint32_t> underflowCount{0};
    std::atomic<std::uint64_t> lateFrames{0};
    std::string latency;
    std::uint32_t bufferFrames_ = 0;
    // Frames played: by default all that are ready, a device that keeps up.
    std::atomic<std::uint32_t> played{UINT32_MAX};
    std::atomic<bool> failed{false};
    std::string failureReason = "the fake stream stopped";
    // The call that hangs: "outputs", "open", "submit" or "stop"; none when empty.
    std::string hangsIn;
    Hang hang;

    const float* buffer = nullptr;
    std::uint32_t frameCapacity = 0;
    const PlaybackProgress* progress = nullptr;
    std::uint32_t framesReadyAtStart = 0;
    std::uint32_t framesReadyAtStop = 0;
    CallLog& log;

private:
    // Made at the start of a call: hangs there when the call is the one that hangs, and says
    // when it has returned (after a stop, close says it).
    class Call {
    public:
        Call(FakeDevice& device, const char* name) : device(device), hangs(device.hangsIn == name) {
            if (hangs) {
                device.hang.enter();
            }
        }
        ~Call() {
            if (hangs && device.hangsIn != "stop") {
                device.returned.store(true, std::memory_order_release);
            }
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        FakeDevice& device;
        bool hangs;
    };
    std::atomic<bool> returned{false};
};

// A terminal that records what is asked of it and hands out the keys a test pressed.
class FakeTerminal : public Terminal {
public:
    bool errorsOnTerminal() const override { return errorsTerminal; }
    bool outputOnTerminal() const override { return outputTerminal; }
    bool inForeground() const override { return foreground; }
    std::uint32_t columns() const override { return width; }
    bool keysAvailable() const override { return keyboard && foreground; }
    bool startKeys() override {
        keysStarted = keysAvailable();
        return keysStarted;
    }
    std::optional<char> readKey() override {
        ++reads;
        if (!keysStarted || pressed.empty()) {
            return std::nullopt;
        }
        const char key = pressed.front();
        pressed.pop_front();
        return key;
    }
    void restore() override {
        if (keysStarted) {
            keysStarted = false;
            ++restored;
        }
    }

    bool errorsTerminal = true;
    bool outputTerminal = false;
    bool keyboard = true;  // standard input is the terminal
    bool foreground = true;
    std::uint32_t width = 100;
    std::deque<char> pressed;  // keys the user has typed and the run has not read yet
    bool keysStarted = false;
    int reads = 0;
    int restored = 0;
};

// A plain sawtooth while the gate is open, at the velocity's gain: audible frames that differ.
class Saw : public Instrument {
public:
    Saw() = default;
    float render() override {
        if (!gate) {
            return 0.0f;
        }
        phase += static_cast<double>(currentFrequency) / 44100.0;
        phase -= static_cast<double>(static_cast<int>(phase));
        return static_cast<float>((2.0 * phase - 1.0) * 0.3 * velocityGain);
    }
    std::unique_ptr<Instrument> clone() const override {
        return std::unique_ptr<Instrument>(new Saw(*this));
    }

private:
    Saw(const Saw& prototype) : Instrument(prototype) {}
    double phase = 0.0;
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
