// The audio device on PortAudio: one output stream on the default output or one chosen by name,
// whose callback copies the published frames of the output buffer and plays silence for what is
// not ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/device/audio_device.h"
#include "output/device/play_cursor.h"

namespace Vorn {

class PortAudioDevice : public AudioDevice {
public:
    PortAudioDevice() = default;
    ~PortAudioDevice() override;
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;

    // While these two ask the sound system, the process's standard error goes nowhere: the
    // libraries under PortAudio, and PortAudio itself, report there every backend they probe
    // and fail to find, which the user is not to see. From a successful open until close only
    // the C library's stream stays quiet, for PortAudio's own lines about a failing stream;
    // the runtime's last words before an abort are seen (see the source).
    std::vector<DeviceOutput> outputs(std::string& reason) override;
    DeviceOpen open(const DeviceFormat& format, std::string& reason) override;

    std::uint32_t bufferFrames() const override { return bufferFrames_; }
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const PlaybackProgress& progress) override;
    bool submit(std::string& reason) override;
    std::uint32_t framesPlayed() const override { return cursor.framesPlayed(); }
    std::uint32_t underflows() const override { return cursor.underflows(); }
    std::uint64_t framesLate() const override { return cursor.framesLate(); }
    std::string latencySetting() const override;
    std::optional<std::string> failure() const override;
    void stop() override;
    void release() override;
    void close() override;

    // Fills out with the next frameCount frames from the play position: the frames that are
    // ready, then silence for the rest of the request; the sound system's word that it ran dry
    // before this request is counted. Runs on the device's thread.
    void fill(float* out, std::uint32_t frameCount, bool soundSystemRanDry = false);
    // The stream has ended without being stopped. Runs on the device's thread.
    void streamEnded() { ended.store(true, std::memory_order_release); }

private:
    bool initialise(std::string& reason);

    void* stream = nullptr;  // a PaStream, kept opaque so only the source sees the library
    bool initialised = false;
    std::uint32_t channels = 2;
    std::uint32_t bufferFrames_ = 0;
    PlayCursor cursor;
    std::atomic<bool> ended{false};
    std::atomic<bool> stopping{false};
};

}  // namespace Vorn
