// The variables through which the sound servers' client libraries let a user set a program's
// latency, which then overrides what the program asks for, and how a device names the one set.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace Vorn {

// Milliseconds (PulseAudio's client library, and PipeWire's), and a fraction of a second
// ("256/48000", PipeWire's own clients and its ALSA plugin).
constexpr const char* kLatencyMillisecondsVariable = "PULSE_LATENCY_MSEC";
constexpr const char* kLatencyFractionVariable = "PIPEWIRE_LATENCY";

// "PULSE_LATENCY_MSEC=10 is set" for the first of variables set in the environment; empty
// where none is.
inline std::string latencySettingOf(std::initializer_list<const char*> variables) {
    for (const char* variable : variables) {
        if (const char* value = std::getenv(variable)) {
            return std::string(variable) + "=" + value + " is set";
        }
    }
    return {};
}

}  // namespace Vorn
