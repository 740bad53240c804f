#include "output/device/pulse_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
// is absent (so that the general library plays, which the fallback's own tests show), and never
// starts a server of its own.
TEST(PulseDeviceTest, NoServerAtTheAddressIsAbsent) {
    const ScopedVariable server("PULSE_SERVER", "unix:/nonexistent/vorn-test/native");
    PulseDevice device;
    std::string reason;
    EXPECT_EQ(device.open(DeviceFormat{}, reason), DeviceOpen::Absent);
    EXPECT_NE(reason.find("no sound server answered"), std::string::npos) << reason;
}

// A client library that cannot be loaded, or that lacks a function the device calls, reaches no
// server either: absent too, so that a machine without it plays on the general library.
TEST(PulseDeviceTest, NoUsableLibraryIsAbsent) {
    struct Case {
        const char* library;
        const char* reason;
    };
    for (const Case& test : {Case{"libvorn-test-nonexistent.so.0", "could not be loaded"},
                             Case{"libc.so.6", "lacks pa_threaded_mainloop_new"}}) {
        PulseDevice device(test.library);
        std::string reason;
        EXPECT_EQ(device.open(DeviceFormat{}, reason), DeviceOpen::Absent) << test.library;
        EXPECT_NE(reason.find(test.reason), std::string::npos) << reason;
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
