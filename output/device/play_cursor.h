// A device's place in the buffer it plays: the one thread that feeds the sound system takes the
// frames ready after it, which then count as played. It advances over ready frames only, so a
// late block is played late rather than lost; the silence a device plays meanwhile, before the
// song has played to its end, is counted as a gap. Silence where the frames to play end for now
// (PlaybackProgress::framesEnd: a pause, the song's end) is not.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>

#include "output/device/audio_device.h"

namespace Vorn {

class PlayCursor {
public:
    void reset(const float* buffer, std::uint32_t frameCapacity, std::uint32_t channels,
               const PlaybackProgress& progress) {
        this->buffer = buffer;
        this->frameCapacity = frameCapacity;
        this->channels = channels;
        this->progress = &progress;
        position = 0;
        played.store(0, std::memory_order_release);
        lateFrames.store(0, std::memory_order_release);
        ranDry.store(0, std::memory_order_release);
    }

    // The samples of at most maxFrames ready frames from the play position; empty before reset
    // and after forget. The rest of a request of maxFrames, played as silence by the caller,
    // counts as late when the song had frames left to play.
    std::span<const float> take(std::uint32_t maxFrames) {
        if (buffer == nullptr || progress == nullptr) {
            return {};
        }
        const std::uint32_t ready =
            std::min(progress->framesReady.load(std::memory_order_acquire), frameCapacity);
        const std::uint32_t frames = std::min(maxFrames, ready > position ? ready - position : 0);
        const float* from = buffer + std::size_t{position} * channels;
        position += frames;
        played.store(position, std::memory_order_release);
        if (frames < maxFrames && position < end()) {
            lateFrames.fetch_add(maxFrames - frames, std::memory_order_relaxed);
        }
        return {from, std::size_t{frames} * channels};
    }

    // Fills out with the next frameCount frames: those ready, then silence for the rest of the
    // request. What a device that plays float frames does with each request of the sound
    // system.
    void fill(float* out, std::uint32_t frameCount) {
        const std::span<const float> ready = take(frameCount);
        std::copy(ready.begin(), ready.end(), out);
        std::fill(out + ready.size(), out + std::size_t{frameCount} * channels, 0.0f);
    }

    std::uint32_t framesPlayed() const { return played.load(std::memory_order_acquire); }
    // Between the song's first frame and where what there is to play ends: where a gap is a
    // gap. On the feeding thread.
    bool midSong() const { return progress != nullptr && position > 0 && position < end(); }
    // Frames of silence played before the song's end because its frames were not ready.
    std::uint64_t framesLate() const { return lateFrames.load(std::memory_order_relaxed); }
    // The sound system says it ran out of audio: a gap while the song plays, counted; as a
    // stream starts, or in silence that is meant, none. On the feeding thread.
    void noteRanDry() {
        if (midSong()) {
            ranDry.fetch_add(1, std::memory_order_relaxed);
        }
    }
    std::uint32_t underflows() const { return ranDry.load(std::memory_order_relaxed); }

    // Lets go of the buffer: take gives nothing from now on; what was played stays counted.
    void forget() {
        buffer = nullptr;
        progress = nullptr;
    }

private:
    // The buffer's end, or before it where the frames to play end for now (a pause, the song's
    // end within a longer buffer).
    std::uint32_t end() const {
        return std::min(frameCapacity, progress->framesEnd.load(std::memory_order_acquire));
    }

    const float* buffer = nullptr;
    std::uint32_t frameCapacity = 0;
    std::uint32_t channels = 2;
    const PlaybackProgress* progress = nullptr;
    std::uint32_t position = 0;
    std::atomic<std::uint32_t> played{0};  // position, for other threads
    std::atomic<std::uint64_t> lateFrames{0};
    std::atomic<std::uint32_t> ranDry{0};
};

}  // namespace Vorn
