// The audio device on PortAudio: one output stream on the default device whose callback
// copies the published frames of the output buffer, and plays silence for what is not ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "output/audio_device.h"

namespace Vorn {

class PortAudioDevice : public AudioDevice {
public:
    PortAudioDevice() = default;
    ~PortAudioDevice() override;
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;

    // From here until close, the process's standard error goes nowhere: the libraries under
    // PortAudio, and PortAudio itself, print their own diagnostics there, which the user is
    // not to see. The player writes its lines to a copy of the descriptor taken at start.
    bool open(const DeviceFormat& format, std::string& reason) override;
    std::uint32_t bufferFrames() const override { return bufferFrames_; }
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const PlaybackProgress& progress) override;
    bool submit(std::string& reason) override;
    std::uint32_t framesPlayed() const override { return played.load(std::memory_order_acquire); }
    std::optional<std::string> failure() const override;
    void stop() override;
    void release() override;
    void close() override;

    // Fills out with the next frameCount frames from the play position: the frames that are
    // ready, then silence for the rest of the request. Runs on the device's thread.
    void fill(float* out, std::uint32_t frameCount);
    // The stream has ended without being stopped. Runs on the device's thread.
    void streamEnded() { ended.store(true, std::memory_order_release); }

private:
    void muteStandardError();
    void restoreStandardError();

    void* stream = nullptr;  // a PaStream, kept opaque so only the source sees the library
    bool initialised = false;
    std::uint32_t channels = 2;
    std::uint32_t bufferFrames_ = 0;
    const float* buffer = nullptr;
    std::uint32_t frameCapacity = 0;
    const PlaybackProgress* progress = nullptr;
    // Frames played so far: advances over ready frames only, so a late block is played late
    // rather than lost.
    std::uint32_t playPosition = 0;
    std::atomic<std::uint32_t> played{0};  // playPosition, for other threads
    std::atomic<bool> ended{false};
    std::atomic<bool> stopping{false};
    int keptStandardError = -1;  // the real standard error while it is muted
};

}  // namespace Vorn
