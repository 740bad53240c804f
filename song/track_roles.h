// What each track of the song plays, in a word, for names that people read: the tracks of an
// exported score, files of single tracks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vorn {

// Entry t is the role of score track t (and of synthesizer track t, which it drives). Words
// without spaces, so that they fit into file names as they are.
std::span<const std::string_view> trackRoles();

// Track t by its two-digit number and, where roles has an entry for it, its role after the
// separator: "07 arp", "07-arp".
std::string trackName(std::uint32_t track, std::span<const std::string_view> roles,
                      char separator = ' ');

}  // namespace Vorn
