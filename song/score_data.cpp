#include "song/score_data.h"

#include <array>

namespace Vorn {

namespace {
// Provisional: one track, tempo 140, a single A4 held for one beat.
constexpr std::array<std::uint8_t, 21> kProvisionalScore = {
    1,   0,  0, 0,        // trackCount
    140, 0,  0, 0,        // tempo
    2,   0,  0, 0,        // eventCount of track 0
    1,   0,  0, 69, 100,  // note-on at tick 0
    0,   96, 0, 69,       // note-off one beat later
};
}  // namespace

std::span<const std::uint8_t> builtInScore() {
    return kProvisionalScore;
}

}  // namespace Vorn
