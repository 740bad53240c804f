// Shares the tracks out between the two render threads by what each track cost lately. A track
// that changes thread takes its state (voices, delay lines, reverb buffers) into another core's
// cache, so the shares stay put while they are even enough, and at most one track moves at a
// time, and only when that evens the loads out clearly.
#pragma once

#include <array>
#include <cstdint>

#include "synth/constants.h"

namespace Vorn {

class TrackBalancer {
public:
    static constexpr std::uint32_t kThreads = 2;

    // Before any cost is known the tracks alternate between the threads.
    TrackBalancer();

    // What track t took to render in the last round.
    void record(std::uint32_t t, std::int64_t nanoseconds);
    // Moves the one track whose move brings the two loads closest, if that narrows the gap by
    // more than kMinimumGain of the total.
    void rebalance();

    std::uint32_t threadOf(std::uint32_t t) const { return owner[t]; }
    // Thread's tracks in track order; returns their count.
    std::uint32_t tracksOf(std::uint32_t thread, std::array<std::uint32_t, kTrackCount>& out) const;
    std::int64_t load(std::uint32_t thread) const;

private:
    // A move must win more than 1/kMinimumGainDivisor of the total: then no move can undo the
    // last one, and the noise of the timings moves nothing.
    static constexpr std::int64_t kMinimumGainDivisor = 32;
    // Each round's timing enters the average with weight 1/kSmoothing.
    static constexpr std::int64_t kSmoothing = 4;

    std::array<std::int64_t, kTrackCount> cost{};  // recent nanoseconds per round
    std::array<std::uint8_t, kTrackCount> owner{};
};

}  // namespace Vorn
