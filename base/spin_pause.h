// For a thread that spins while it waits for another.
#pragma once

namespace Vorn {

// Tells the processor that this thread is spinning, which frees its core's resources for the
// other thread of the core and saves power.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace Vorn
