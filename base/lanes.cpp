// The choice of lanes, made once when the program starts.
#include "base/lanes.h"

#include <atomic>

namespace Vorn::Lanes {

namespace {

Width detect() {
#if VORN_WIDE_LANES
    // Asked in a static initialiser, where the processor's features may not be read yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Width::Wide : Width::Base;
#else
    return Width::Base;
#endif
}

const Width kWidest = detect();
// Read by every render thread; written only by a test or benchmark before it renders.
std::atomic<Width> chosen{kWidest};

}  // namespace

Width widest() {
    return kWidest;
}

Width width() {
    return chosen.load(std::memory_order_relaxed);
}

void useWidth(Width lanes) {
    chosen.store(lanes == Width::Wide ? kWidest : Width::Base, std::memory_order_relaxed);
}

}  // namespace Vorn::Lanes
