// Sleeping until another thread changes a counter, and waking the sleepers: the counters of the
// two-thread renderer. The C++ library's atomic wait is used where it sleeps on the system's
// own primitive; on Windows its fallback (a pool of condition variables in GCC 12's library)
// was seen to miss a wake-up now and then, leaving the renderer asleep for good, so there the
// system's address wait is called directly.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vorn {

// Returns once value may differ from seen; may also return early, so callers look again.
void sleepWhileEqual(const std::atomic<std::uint32_t>& value, std::uint32_t seen);

// Wakes every thread sleeping on value, after the change has been stored.
void wakeSleepers(std::atomic<std::uint32_t>& value);

}  // namespace Vorn
