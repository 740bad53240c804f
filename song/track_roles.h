// What each track of the song plays, in a word, for names that people read: the tracks of an
// exported score, files of single tracks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn {

// Entry t is the role of score track t (and of synthesizer track t, which it drives). Words
// without spaces, so that they fit into file names as they are.
std::span<const std::string_view> trackRoles();

}  // namespace Vorn
