// Tests hold the routines written for both widths of lanes to the plain ones in each width: they
// switch widths between rounds (the base lanes and the wide ones by turns, the base ones alone
// where the processor has no wide lanes), so that a block in one width continues the state left
// by a block in the other. The width chosen at start-up is put back when the test ends.
#pragma once

#include <cstdint>

#include "base/lanes.h"

namespace Vorn::Testing {

// Puts back the width chosen at start-up when it goes out of scope.
struct StartUpWidthAfterwards {
    StartUpWidthAfterwards() = default;
    StartUpWidthAfterwards(const StartUpWidthAfterwards&) = delete;
    StartUpWidthAfterwards& operator=(const StartUpWidthAfterwards&) = delete;
    ~StartUpWidthAfterwards() { Lanes::useWidth(Lanes::widest()); }
};

// The width for a test's round: base for even rounds, wide (where there is) for odd ones.
inline void useWidthOfRound(std::uint32_t round) {
    Lanes::useWidth(round % 2 == 0 ? Lanes::Width::Base : Lanes::Width::Wide);
}

}  // namespace Vorn::Testing
