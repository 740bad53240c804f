// A device that plays the default output on a preferred device where its sound system is there,
// and on a fallback device otherwise: a sound server's own client library first, the general
// library where no such server answers. Named outputs and the list of outputs are always the
// fallback's, so that they are the same wherever the default plays.
#pragma once

#include <memory>

#include "output/device/audio_device.h"

namespace Vorn {

class FallbackDevice : public AudioDevice {
public:
    FallbackDevice(std::unique_ptr<AudioDevice> preferred, std::unique_ptr<AudioDevice> fallback);

    std::vector<DeviceOutput> outputs(std::string& reason) override;
    // The default output on the preferred device; the fallback, silently, when the preferred
    // one finds its sound system absent, and for a named output. Any other failure of the
    // preferred device is the answer: its sound system is there and refused.
    DeviceOpen open(const DeviceFormat& format, std::string& reason) override;

    // The rest go to the device that opened (the fallback's before an open).
    std::uint32_t bufferFrames() const override { return chosen->bufferFrames(); }
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const PlaybackProgress& progress) override {
        chosen->prepare(buffer, frameCapacity, progress);
    }
    bool submit(std::string& reason) override { return chosen->submit(reason); }
    std::uint32_t framesPlayed() const override { return chosen->framesPlayed(); }
    std::uint32_t underflows() const override { return chosen->underflows(); }
    std::uint64_t framesLate() const override { return chosen->framesLate(); }
    std::string latencySetting() const override { return chosen->latencySetting(); }
    std::optional<std::string> failure() const override { return chosen->failure(); }
    void stop() override { chosen->stop(); }
    void release() override { chosen->release(); }
    void close() override { chosen->close(); }

private:
    std::unique_ptr<AudioDevice> preferred;
    std::unique_ptr<AudioDevice> fallback;
    AudioDevice* chosen = nullptr;
};

}  // namespace Vorn
