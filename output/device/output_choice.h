// Which of the sound system's outputs a name the user gave means: the output of that name (or
// label), else the one output whose label holds it, in any letter case. No output, or several,
// is the user's mistake, told in one line that says what to do.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/device/audio_device.h"

namespace Vorn {

struct OutputChoice {
    std::optional<std::size_t> index = {};  // into the outputs, when the name is good
    std::string problem = {};               // otherwise: the line to print, without "vorn: "
};

OutputChoice chooseOutput(std::span<const DeviceOutput> outputs, std::string_view wanted);

}  // namespace Vorn
