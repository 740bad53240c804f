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
                 const PlaybackProgress& progress) override;
    bool submit(std::string& reason) override;
    void stop() override;
    void release() override;
    void close() override;

    // Fills out with the next frameCount frames from the play position, or with silence when
    // fewer are ready: a request is met whole or not at all until rendering has finished, so
    // the burst that fills the device's queue at the start, ahead of the renderer, becomes
    // leading silence rather than a gap after the first blocks. Runs on the device's thread.
    void fill(float* out, std::uint32_t frameCount);

private:
    void* stream = nullptr;  // a PaStream, kept opaque so only the source sees the library
    bool initialised = false;
    std::uint32_t channels = 2;
    const float* buffer = nullptr;
    const PlaybackProgress* progress = nullptr;
    // Frames played so far. Advances only over ready frames: a late block is played late
    // rather than lost.
    std::uint32_t playPosition = 0;
};

}  // namespace Vorn
