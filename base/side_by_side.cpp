#include "base/side_by_side.h"

#include "base/spin_pause.h"

namespace Vorn {

namespace {

thread_local SideBySideHelper* currentHelper = nullptr;

// How long a thread looks for the other's word before it sleeps: 2^13 pauses, about 0.2 ms (22 ns
// a pause measured on a recent x86-64, up to some 40 ns on others), longer than the serial steps
// between two pieces of the pad's build, so that neither sleeps there, and short enough that on
// a busy machine a thread with nothing to do soon gives its core back.
constexpr int kLooks = 1 << 13;

}  // namespace

SideBySideHelper::SideBySideHelper() : previous(currentHelper) {
    currentHelper = this;
    if (std::thread::hardware_concurrency() < 2) {
        return;
    }
    try {
        thread = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        // Both pieces run here instead.
    }
}

SideBySideHelper::~SideBySideHelper() {
    currentHelper = previous;
    if (thread.joinable()) {
        stopping = true;
        announce(posted, posted.load(std::memory_order_relaxed) + 1);
        thread.join();
    }
}

SideBySideHelper* SideBySideHelper::current() {
    return currentHelper;
}

void SideBySideHelper::post(Piece next) {
    piece = next;
    announce(posted, posted.load(std::memory_order_relaxed) + 1);
}

void SideBySideHelper::awaitDone() {
    const std::uint32_t wanted = posted.load(std::memory_order_relaxed);
    std::uint32_t seen = done.load(std::memory_order_acquire);
    while (seen != wanted) {
        seen = awaitChange(done, seen);
    }
}

void SideBySideHelper::serve() {
    std::uint32_t seen = 0;
    for (;;) {
        seen = awaitChange(posted, seen);
        if (stopping) {
            return;
        }
        piece.call(piece.context);
        announce(done, seen);
    }
}

std::uint32_t SideBySideHelper::awaitChange(const std::atomic<std::uint32_t>& counter,
                                            std::uint32_t seen) {
    for (int look = 0; look < kLooks; ++look) {
        const std::uint32_t value = counter.load(std::memory_order_acquire);
        if (value != seen) {
            return value;
        }
        spinPause();
    }
    std::unique_lock lock(sleepers);
    woken.wait(lock, [&] { return counter.load(std::memory_order_acquire) != seen; });
    return counter.load(std::memory_order_acquire);
}

void SideBySideHelper::announce(std::atomic<std::uint32_t>& counter, std::uint32_t value) {
    counter.store(value, std::memory_order_release);
    // Taking the lock orders the store against a sleeper's last look under it: it either saw
    // the value or is asleep and woken now.
    { const std::lock_guard lock(sleepers); }
    woken.notify_all();
}

}  // namespace Vorn
