// The score the player follows (its format and reader in song/score_format.h) and the frames a
// tick of its tempo lasts.
#pragma once

#include <cstdint>

#include "base/constants.h"
#include "song/score_format.h"

namespace Vorn {

// Frames per tick, truncated: tempo 140 gives 196 (not 196.875), so the song runs a little fast.
inline constexpr std::uint32_t samplesPerTick(std::int32_t tempo) {
    return kFramesPerMinute / (static_cast<std::uint32_t>(tempo) * kTicksPerBeat);
}

}  // namespace Vorn
