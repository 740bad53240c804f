#include "song/score_data.h"

#include <cstddef>

namespace Vorn {

namespace {
// Written at build time by the composition (song/composition/compose.cpp), which checks the
// figures the player relies on before it writes a byte.
constexpr std::uint8_t kBuiltInScore[] = {
#include "generated/score_data.inc"
};
constexpr std::size_t kBuiltInScoreBytes = 34440;
static_assert(sizeof(kBuiltInScore) == kBuiltInScoreBytes);
}  // namespace

std::span<const std::uint8_t> builtInScore() {
    return kBuiltInScore;
}

}  // namespace Vorn
