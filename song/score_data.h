// The built-in score as the bytes the player loads: track count, tempo, then per track an
// event count and its 4- or 5-byte event records, all little-endian.
#pragma once

#include <cstdint>
#include <span>

namespace Vorn {

std::span<const std::uint8_t> builtInScore();

}  // namespace Vorn
