// Elapsed time in nanoseconds from the steady clock, for the load balance of the two render
// threads: it only decides which thread renders a track, never a bit of the output.
#pragma once

#include <chrono>
#include <cstdint>

namespace Vorn {

class Stopwatch {
public:
    std::int64_t nanoseconds() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    }
    void restart() { start = Clock::now(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
};

}  // namespace Vorn
