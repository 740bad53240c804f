#include "platform/address_wait.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Vorn {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
              "the system waits on the counter's own bytes");

void sleepWhileEqual(const std::atomic<std::uint32_t>& value, std::uint32_t seen) {
#if defined(_WIN32)
    // Compares the bytes at the address with seen and sleeps only while they are equal.
    ::WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&value), &seen, sizeof seen, INFINITE);
#else
    value.wait(seen, std::memory_order_acquire);
#endif
}

void wakeSleepers(std::atomic<std::uint32_t>& value) {
#if defined(_WIN32)
    ::WakeByAddressAll(&value);
#else
    value.notify_all();
#endif
}

}  // namespace Vorn
