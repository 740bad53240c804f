// Splits the tracks between the two render threads at a boundary in track order: the worker
// renders the tracks before it and adds up their frames, the calling thread renders the rest
// and carries those sums on. A frame's sum is rounded after every addition in track order, so
// a split in track order is the one that lets each thread add up its own tracks, and only the
// worker's running sums, not every track's output, pass from one core to the other.
//
// The boundary moves where the threads' recent loads say that evens them out clearly. A track
// that moves takes its state (voices, delay lines, reverb buffers) into the other core's cache,
// so small gains move nothing.
#pragma once

#include <array>
#include <cstdint>

#include "base/constants.h"

namespace Vorn {

class TrackSplit {
public:
    // Before anything is measured the first half of the tracks go to the worker.
    std::uint32_t boundary() const { return boundary_; }

    // What track t took in the last chunk, in nanoseconds.
    void recordTrack(std::uint32_t t, std::int64_t nanoseconds);
    // Each thread's busy time in the last chunk: its tracks and all else it did (sums, output).
    void recordLoads(std::int64_t worker, std::int64_t caller);
    // Moves the boundary to where the loads it predicts are most even, if that lowers the larger
    // one by more than 1/kMinimumGainDivisor of their total; the loads are then taken to be the
    // predicted ones until new measurements come in.
    void rebalance();

    std::int64_t workerLoad() const { return workerLoad_; }
    std::int64_t callerLoad() const { return callerLoad_; }

private:
    // Timing noise moves nothing, and no move can undo the last one straight away.
    static constexpr std::int64_t kMinimumGainDivisor = 32;
    // Each chunk's timing enters the averages with weight 1/kSmoothing.
    static constexpr std::int64_t kSmoothing = 4;

    std::array<std::int64_t, kTrackCount> cost{};  // recent nanoseconds per chunk
    std::int64_t workerLoad_ = 0;
    std::int64_t callerLoad_ = 0;
    std::uint32_t boundary_ = kTrackCount / 2;
};

}  // namespace Vorn
