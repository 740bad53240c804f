/*
 * Names tracks for people to read, using a fixed list of one-word roles by track index and a
 * formatter that puts a zero-padded track number first.
 */
#include "song/track_roles.h"

#include <array>
#include <cstdio>

namespace Vorn {

std::span<const std::string_view> trackRoles() {
    static constexpr std::array<std::string_view, 13> kRoles = {
        "kick", "boom",    "clap",     "hats",  "crash", "bass", "sub",
        "arp",  "pad-low", "pad-high", "pluck", "lead",  "stab",
    };
    return kRoles;
}

std::string trackName(std::uint32_t track, std::span<const std::string_view> roles,
                      char separator) {
    char number[16];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(track));
    std::string name = number;
    // A track past the list, or one with an empty role, keeps the bare number: track 14 gives
    // "14".
    if (track < roles.size() && !roles[track].empty()) {
        name += separator;
        name += roles[track];
    }
    return name;
}

}  // namespace Vorn
