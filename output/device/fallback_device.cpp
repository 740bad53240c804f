/*
 * Routes a run to one of two devices: the preferred one is tried only for the default output and
 * kept unless it reports Absent, and chosen, which every forwarding call follows, is repointed by
 * each open.
 */
#include "output/device/fallback_device.h"

namespace Vorn {

FallbackDevice::FallbackDevice(std::unique_ptr<AudioDevice> preferred,
                               std::unique_ptr<AudioDevice> fallback)
    : preferred(std::move(preferred)),
      fallback(std::move(fallback)),
      chosen(this->fallback.get()) {}

std::vector<DeviceOutput> FallbackDevice::outputs(std::string& reason) {
    return fallback->outputs(reason);
}

DeviceOpen FallbackDevice::open(const DeviceFormat& format, std::string& reason) {
    if (format.outputName.empty()) {
        std::string preferredReason;
        const DeviceOpen opened = preferred->open(format, preferredReason);
        // Any other result, failure included, is the answer and carries the preferred device's
        // reason.
        if (opened != DeviceOpen::Absent) {
            chosen = preferred.get();
            reason = preferredReason;
            return opened;
        }
    }
    // Reached for a named output and for an absent preferred device, whose reason is then dropped.
    chosen = fallback.get();
    return fallback->open(format, reason);
}

}  // namespace Vorn
