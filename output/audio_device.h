// What the output stage needs of an audio device: open the default output in a format, be
// given one buffer to play, hand it over once, say how far it has played and whether it still
// plays, stop, forget the buffer, close. The device plays the frames that the renderer has
// published as complete, and silence for the part of a request that is not ready yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/constants.h"

namespace Vorn {

// How far the renderer has got, published to the device's thread: the renderer stores with
// release ordering, the device loads with acquire ordering.
struct PlaybackProgress {
    std::atomic<std::uint32_t> framesReady{0};  // complete frames at the start of the buffer
};

// Interleaved 32-bit float frames.
struct DeviceFormat {
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = kSampleRate;
};

// Every operation may be called from a thread other than the one that made the device, one
// at a time. open, submit and stop talk to the sound system and may hang when it does not
// answer; the caller bounds them and never calls again a device that hung.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Opens the default output device. On failure returns false and puts the device's own
    // explanation in reason; the other operations are then never called.
    virtual bool open(const DeviceFormat& format, std::string& reason) = 0;

    // Frames the device may ask for at once, ahead of what it has played: its buffer. Valid
    // after a successful open.
    virtual std::uint32_t bufferFrames() const = 0;

    // The buffer to play: frameCapacity frames of format.channels floats, of which the first
    // progress.framesReady are complete. Both outlive the playback.
    virtual void prepare(const float* buffer, std::uint32_t frameCapacity,
                         const PlaybackProgress& progress) = 0;

    // Hands the buffer to the device, which plays it from its first frame in real time.
    // Called at most once.
    virtual bool submit(std::string& reason) = 0;

    // Frames of the buffer played so far: the playing position. May be read at any time.
    virtual std::uint32_t framesPlayed() const = 0;

    // Once playback has stopped by itself (the stream ended with an error, the sound server
    // went away), why; until then nothing.
    virtual std::optional<std::string> failure() const = 0;

    // After stop returns the device no longer reads the buffer.
    virtual void stop() = 0;
    virtual void release() = 0;
    virtual void close() = 0;
};

}  // namespace Vorn
