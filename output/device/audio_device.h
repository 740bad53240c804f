// output/device/: the audio device interface, the sink that feeds it, and the devices this
// build plays on (PortAudio, wave-out). Includes output/'s floor, base/ and platform/.
//
// What the output stage needs of an audio device: list the outputs, open one (the default, or
// one chosen by name) in a format, be given one buffer to play, hand it over once, say how far
// it has played, whether it still plays and how often the sound system ran dry, stop, forget
// the buffer, close. The device plays the frames that the renderer has published as complete,
// and silence for the part of a request that is not ready yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/constants.h"

namespace Vorn {

// How far the renderer has got, published to the device's thread: the renderer stores with
// release ordering, the device loads with acquire ordering.
struct PlaybackProgress {
    static constexpr std::uint32_t kNoEnd = UINT32_MAX;

    std::atomic<std::uint32_t> framesReady{0};  // complete frames at the start of the buffer
    // Where what there is to play ends for now, when that is before the buffer's end: the
    // listener paused there, or the song ends there. Silence played from there on is meant, not
    // a gap. Stored before the frames ready could run out there.
    std::atomic<std::uint32_t> framesEnd{kNoEnd};
};

// Interleaved 32-bit float frames, on the output named (see DeviceOutput::matches), or on the
// system's default output when the name is empty.
struct DeviceFormat {
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = kSampleRate;
    std::string outputName = {};
};

// One output the sound system offers: its name, the system behind it ("ALSA", "JACK Audio
// Connection Kit") and whether it is the default.
struct DeviceOutput {
    std::string name;
    std::string backend;
    bool isDefault = false;

    // "pulse (ALSA)": how a list shows it, and a name that tells apart outputs of one name on
    // two backends.
    std::string label() const { return name + " (" + backend + ")"; }
};

enum class DeviceOpen {
    Opened,
    Failed,        // no device, or the system refused it: the run may go on without sound
    NoSuchOutput,  // the name matches no output, or several: the user's mistake
    // The sound system this device speaks to is not there (nothing answers where it would):
    // another device may play. Otherwise as Failed.
    Absent,
};

// Every operation may be called from a thread other than the one that made the device, one
// at a time. open, submit and stop talk to the sound system and may hang when it does not
// answer; the caller bounds them and never calls again a device that hung.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // The outputs there are, in the system's order; none, with the reason, when the system
    // cannot be asked or has none. Leaves the device as it was.
    virtual std::vector<DeviceOutput> outputs(std::string& reason) = 0;

    // Opens the output format names. On failure puts the device's own explanation in reason
    // (for NoSuchOutput the whole message); the other operations are then never called.
    virtual DeviceOpen open(const DeviceFormat& format, std::string& reason) = 0;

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

    // Times the sound system said it ran dry and played silence of its own, and frames of
    // silence the device played because the song's frames were not ready: gaps either way.
    virtual std::uint32_t underflows() const = 0;
    virtual std::uint64_t framesLate() const = 0;

    // Where the user has set the sound system's latency for this program, as one phrase
    // ("PULSE_LATENCY_MSEC=10 is set"); empty where nothing is set.
    virtual std::string latencySetting() const { return {}; }

    // Once playback has stopped by itself (the stream ended with an error, the sound server
    // went away), why; until then nothing.
    virtual std::optional<std::string> failure() const = 0;

    // After stop returns the device no longer reads the buffer.
    virtual void stop() = 0;
    virtual void release() = 0;
    virtual void close() = 0;
};

}  // namespace Vorn
