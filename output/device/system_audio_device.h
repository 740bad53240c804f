// The audio device this build plays on, chosen when the build is configured
// (VORN_AUDIO_DEVICE): PortAudio, the Windows wave-out device, or none; with PortAudio, the
// default output on a PulseAudio-protocol server through that server's own library where the
// build has it (VORN_PULSE) and such a server answers.
#pragma once

#include <memory>

#include "output/device/audio_device.h"

namespace Vorn {

std::shared_ptr<AudioDevice> makeSystemAudioDevice();

// A build without a device: opening always fails with a reason that says so, and the player
// reports it and runs on silently, as it does when the system has no sound device.
class NoAudioDevice : public AudioDevice {
public:
    static constexpr const char* kReason = "this build of vorn has no audio device";

    std::vector<DeviceOutput> outputs(std::string& reason) override {
        reason = kReason;
        return {};
    }
    DeviceOpen open(const DeviceFormat&, std::string& reason) override {
        reason = kReason;
        return DeviceOpen::Failed;
    }
    std::uint32_t bufferFrames() const override { return 0; }
    void prepare(const float*, std::uint32_t, const PlaybackProgress&) override {}
    bool submit(std::string& reason) override {
        reason = kReason;
        return false;
    }
    std::uint32_t framesPlayed() const override { return 0; }
    std::uint32_t underflows() const override { return 0; }
    std::uint64_t framesLate() const override { return 0; }
    std::optional<std::string> failure() const override { return std::nullopt; }
    void stop() override {}
    void release() override {}
    void close() override {}
};

}  // namespace Vorn
