// The player's sense of time: a millisecond count for the start and the end of the run, a
// sleep for the final wait, and a bounded wait for a call that may never return. Tests pass a
// clock that only records what was asked of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace Vorn {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point; wraps like any 32-bit count.
    virtual std::uint32_t milliseconds() = 0;
    virtual void sleepMilliseconds(std::uint32_t duration) = 0;
    // Waits until done is true, at most timeout milliseconds; returns done.
    virtual bool waitUntil(const std::atomic<bool>& done, std::uint32_t timeout) = 0;
};

// A monotonic clock: unaffected by changes of the wall-clock time while the song plays.
class SteadyClock : public Clock {
public:
    std::uint32_t milliseconds() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }

    void sleepMilliseconds(std::uint32_t duration) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    }

    bool waitUntil(const std::atomic<bool>& done, std::uint32_t timeout) override {
        // Polled: the calls it bounds take milliseconds when they answer at all, so a few
        // milliseconds of lag cost nothing.
        constexpr std::chrono::milliseconds kPoll{2};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        while (!done.load(std::memory_order_acquire)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
        }
        return true;
    }
};

}  // namespace Vorn
