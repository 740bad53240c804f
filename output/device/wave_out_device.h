// The audio device on Windows' wave-out API: a few buffers queued on the default output, each
// refilled by a thread of the device's own, as the system hands it back, with the next frames
// the renderer has published and silence for what is not ready yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/device/audio_device.h"
#include "output/device/play_cursor.h"

namespace Vorn {

class WaveOutDevice : public AudioDevice {
public:
    // Four buffers of a quarter second: a second queued in the system, as deep as the PortAudio
    // device asks for, so that the renderer or the feeding thread may be starved of the
    // processor for most of a second without a gap.
    static constexpr std::uint32_t kBufferCount = 4;
    static constexpr std::uint32_t kFramesPerBuffer = kSampleRate / 4;

    WaveOutDevice() = default;
    ~WaveOutDevice() override;
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // The wave mapper, as "default", then each output device the system has.
    std::vector<DeviceOutput> outputs(std::string& reason) override;
    // Opens the output in 32-bit float; where the system refuses that, in 16-bit PCM, converted
    // as the WAV file converts.
    DeviceOpen open(const DeviceFormat& format, std::string& reason) override;
    std::uint32_t bufferFrames() const override { return kBufferCount * kFramesPerBuffer; }
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const PlaybackProgress& progress) override;
    bool submit(std::string& reason) override;
    std::uint32_t framesPlayed() const override { return cursor.framesPlayed(); }
    // Times the feeding thread found every buffer handed back: the system played silence.
    std::uint32_t underflows() const override { return cursor.underflows(); }
    std::uint64_t framesLate() const override { return cursor.framesLate(); }
    std::optional<std::string> failure() const override;
    void stop() override;
    void release() override;
    void close() override;

private:
    // Fills queue buffer index from the play position and hands it to the system; false, with
    // the failure noted, when the system refuses it.
    bool queue(std::uint32_t index);
    void feed();
    void noteFailure(const std::string& reason);

    void* handle = nullptr;     // an HWAVEOUT, kept opaque so only the source sees the system
    void* doneEvent = nullptr;  // signalled by the system whenever it hands a buffer back
    bool floatSamples = true;
    std::uint32_t channels = 2;
    std::uint32_t bytesPerFrame = 8;
    std::vector<std::uint8_t> memory;   // the queue buffers, one after another
    std::vector<std::uint8_t> headers;  // their WAVEHDRs, kept opaque as well
    bool prepared = false;

    PlayCursor cursor;  // frames handed to the system so far

    std::thread feeder;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    mutable std::mutex failureMutex;
    std::string failureReason;
};

}  // namespace Vorn
