// One track of a score heard alone: the other tracks keep every event, with their note-ons at
// velocity 0, so that their voices are taken, released and reused exactly as in the whole mix
// and the soloed track renders the same frames as it does there, while the others add silence.
#pragma once

#include <cstddef>

#include "render/score.h"

namespace Vorn {

// The score with every note-on of every track but soloTrack at velocity 0. Throws
// std::out_of_range when the score has no such track.
Score soloScore(const Score& score, std::size_t soloTrack);

}  // namespace Vorn
