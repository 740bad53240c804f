// Who made the built-in song and what it is called, as the banner, the song's details and the
// tags of a rendered file name them.
#pragma once

#include <string_view>

namespace Vorn {

inline constexpr std::string_view kSongTitle = "Ostrelle";
inline constexpr std::string_view kSongArtist = "Qorvid / QMZ";

}  // namespace Vorn
