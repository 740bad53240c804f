// output/: where rendered blocks go. This floor holds what every output is (this interface, the
// WAV format); file/ writes files and streams, device/ feeds the sound system. Base, platform.
//
// Where the output stage sends the rendered blocks: the audio device, a WAV file or a WAV
// stream. Each
// sink reports its own failures, one line each, and then refuses further blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Vorn {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // One tick's interleaved stereo frames. False once the sink has failed; the failure has
    // been reported.
    virtual bool write(std::span<const float> block) = 0;

    // The player's go-ahead for playback, after the first blocks; a device sink starts once its
    // own pre-roll is in too. Nothing for a file.
    virtual void startPlayback() {}

    // Rendering has ended: a device that waited for its pre-roll starts, the file is made
    // final. False when that failed; the failure has been reported.
    virtual bool finish() = 0;

    // Rendering stopped early for the reason given ("interrupted by SIGINT"): the sink keeps
    // what it has and reports what that is.
    virtual void abandon(std::string_view reason) = 0;

    // While the run waits for playback to end: true when something is worth checking now and
    // then, and the check itself, with the milliseconds since rendering began. False when the
    // sink has failed; the failure has been reported.
    virtual bool needsWatching() const { return false; }
    virtual bool watch(std::uint32_t /*elapsedMilliseconds*/) { return true; }
    // Whether the listener has yet to hear the end of the song: a device that plays on, later
    // than the run's usual end after it was held up (the process stopped, the device
    // suspended). False for a file.
    virtual bool playingOn() { return false; }

    // What the listener hears, for the status line: the frames given to the device that have
    // been heard so far, or nothing when no device plays (a file, or no device at all); those
    // frames, interleaved, as far as they are given; and the frame of the song that one of them
    // plays (the same number but after the listener's seeks).
    virtual std::optional<std::uint32_t> framesHeard() { return std::nullopt; }
    virtual std::span<const float> renderedFrames() const { return {}; }
    virtual std::uint64_t songFrameAt(std::uint64_t heardFrame) const { return heardFrame; }

    // The listener's controls, for a device: pause or resume, move by a number of frames within
    // the rendered song, a gain for what the device is given. False where nothing plays, and
    // the control does nothing.
    virtual bool setPaused(bool /*paused*/) { return false; }
    virtual bool seek(std::int64_t /*frames*/) { return false; }
    virtual bool setGain(float /*gainLinear*/) { return false; }

    // Ends output. False when that failed; the failure has been reported.
    virtual bool close() = 0;
};

}  // namespace Vorn
