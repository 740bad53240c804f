#include "song/track_roles.h"

#include <array>

namespace Vorn {

std::span<const std::string_view> trackRoles() {
    static constexpr std::array<std::string_view, 13> kRoles = {
        "kick", "boom",    "clap",     "hats",  "crash", "bass", "sub",
        "arp",  "pad-low", "pad-high", "pluck", "lead",  "stab",
    };
    return kRoles;
}

}  // namespace Vorn
