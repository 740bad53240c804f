// The player's sense of time: a millisecond count for the start and the end of the run, and a
// sleep for the final wait. Tests pass a clock that only records what was asked of it.
#pragma once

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
};

}  // namespace Vorn
