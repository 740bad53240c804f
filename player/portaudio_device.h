// The audio device on PortAudio: one output stream on the default device whose callback
// copies the published frames of the output buffer and plays silence where none are ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "player/audio_device.h"

namespace Vorn {

class PortAudioDevice : public AudioDevice {
public:
    PortAudioDevice() = default;
    ~PortAudioDevice() override;
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;

    bool open(const DeviceFormat& format, std::string& reason) override;
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const std::atomic<std::uint32_t>& framesReady) override;
    bool submit(std::string& reason) override;
    void stop() override;
    void release() override;
    void close() override;

    // Copies up to frameCount ready frames from the play position into out, silence after
    // them. Runs on the device's thread.
    void fill(float* out, std::uint32_t frameCount);

private:
    void* stream = nullptr;  // a PaStream, kept opaque so only the source sees the library
    bool initialised = false;
    std::uint32_t channels = 2;
    const float* buffer = nullptr;
    const std::atomic<std::uint32_t>* framesReady = nullptr;
    // Frames played so far. Advances only over ready frames: a late block is played late
    // rather than lost.
    std::uint32_t playPosition = 0;
};

}  // namespace Vorn
