#include "output/device/pulse_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "output/device/system_audio_device.h"

namespace Vorn {
namespace {

// Sets an environment variable for one test, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name(name) {
        if (const char* was = std::getenv(name)) {
            previous = was;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (previous) {
            ::setenv(name, previous->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

// Where nothing listens at the server's address, no server answers: the device says its system
// is absent (so that the general library plays), and never starts a server of its own.
TEST(PulseDeviceTest, NoServerAtTheAddressIsAbsent) {
    const ScopedVariable server("PULSE_SERVER", "unix:/nonexistent/vorn-test/native");
    PulseDevice device;
    std::string reason;
    EXPECT_EQ(device.open(DeviceFormat{}, reason), DeviceOpen::Absent);
    EXPECT_NE(reason.find("no sound server answered"), std::string::npos) << reason;
    // The system's device then falls back: whatever it answers, it is not this device's.
    const std::shared_ptr<AudioDevice> system = makeSystemAudioDevice();
    std::string systemReason;
    const DeviceOpen opened = system->open(DeviceFormat{}, systemReason);
    EXPECT_NE(opened, DeviceOpen::Absent);
    EXPECT_EQ(systemReason.find("no sound server answered"), std::string::npos) << systemReason;
    if (opened == DeviceOpen::Opened) {
        system->close();
    }
}

TEST(PulseDeviceTest, PlaysTheDefaultOutputOnly) {
    PulseDevice device;
    std::string reason;
    EXPECT_EQ(device.open(DeviceFormat{2, 44100, "jack"}, reason), DeviceOpen::Failed);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(device.outputs(reason).empty());
}

// The one variable the library reads is named where it is set.
TEST(PulseDeviceTest, NamesTheLatencySetting) {
    PulseDevice device;
    {
        const ScopedVariable latency("PULSE_LATENCY_MSEC", "10");
        EXPECT_EQ(device.latencySetting(), "PULSE_LATENCY_MSEC=10 is set");
    }
    ::unsetenv("PULSE_LATENCY_MSEC");
    EXPECT_EQ(device.latencySetting(), "");
}

}  // namespace
}  // namespace Vorn
