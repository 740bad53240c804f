// The audio device sink: each block is copied into one buffer sized for the song, and from
// there into the feed, the frames the device plays from its start once enough is in it to cover
// the device's own buffer. Without the listener's pauses, seeks and gain the feed is the song,
// frame for frame; with them it is the song as heard. Calls into the sound system are bounded in
// time, and a device that stops playing is reported as lost.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/constants.h"
#include "output/audio_sink.h"
#include "output/device/audio_device.h"
#include "platform/clock.h"

namespace Vorn {

using DeviceCall = std::function<bool(AudioDevice&, std::string&)>;

// Runs call on a thread of its own and waits for it at most DeviceSink::kAnswerMilliseconds:
// its result, or nothing (reason then says so) when it has not returned by then. A call that
// hangs is left to itself, sharing the device, which must never be called again.
std::optional<bool> callWithin(const std::shared_ptr<AudioDevice>& device, Clock& clock,
                               const DeviceCall& call, std::string& reason);

class DeviceSink : public AudioSink {
public:
    // A sound system that has not answered a call in this time is taken to be frozen.
    static constexpr std::uint32_t kAnswerMilliseconds = 5000;
    // Frames rendered beyond the device's buffer before it starts: one second of song. At the
    // renderer's usual hundred times real time that delays the sound by about 10 ms, and the
    // renderer may then stall for a second without the device running dry.
    static constexpr std::uint32_t kPrerollMarginFrames = kSampleRate;
    // A device that has played nothing this long since it started was never asked for audio
    // by the sound system: told promptly, since waiting longer would not change it.
    static constexpr std::uint32_t kNeverAskedMilliseconds = 3000;
    // A device with frames to play that plays none for this long is lost. Shorter stops are a
    // device suspended from outside (a volume control does that) or a busy server, and it plays
    // on from where it stopped when it comes back.
    static constexpr std::uint32_t kAwayMilliseconds = 30000;
    // Watches further apart than this mean the process itself was stopped (Ctrl-Z) and the
    // device with it: the time away is not held against the device.
    static constexpr std::uint32_t kProcessStoppedMilliseconds = 2000;
    // Played on past the run's usual end, the device is given this long more once what its
    // buffer held should have been heard: what it says it holds is its own estimate, and a
    // server that ran dry while it was held up fills its buffer again before it plays (47 ms
    // went unheard once without it).
    static constexpr std::uint32_t kEndMarginMilliseconds = 500;
    static constexpr std::uint32_t kChannels = 2;
    // Frames given to the device are taken back for a pause, a seek or a new gain only beyond
    // what it may be reading: its buffer, and this much more for a request that starts while
    // the sink looks (a tenth of a second, far longer than the few instructions in between).
    static constexpr std::uint32_t kTakeBackMarginFrames = kSampleRate / 10;
    // The feed has room for the song this many times over, for seeks back; past that the feed
    // ends and the device plays silence.
    static constexpr std::uint32_t kFeedSongs = 2;

    // device may be null: a system with no audio device at all. errors receives one line for
    // each failure a user can meet.
    DeviceSink(std::shared_ptr<AudioDevice> device, Clock& clock, std::ostream& errors);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    // Allocates the buffer for songFrames frames, false when it cannot (reported), and opens
    // the output named (the default when empty). A device that cannot be opened is reported and
    // the run goes on without one; a name that matches no output is reported and false, with
    // nameRefused true.
    bool open(std::uint64_t songFrames, const std::string& outputName = {});
    bool nameRefused() const { return refusedName; }

    bool write(std::span<const float> block) override;
    void startPlayback() override;
    bool finish() override;
    void abandon(std::string_view) override {}
    bool needsWatching() const override { return playing && !lost; }
    bool watch(std::uint32_t elapsedMilliseconds) override;
    bool playingOn() override;
    bool close() override;

    // The frames of the feed heard so far: those the device has played less those its own
    // buffer still holds on their way to the speaker; 0 until it starts; nothing when no device
    // plays or will (none opened, lost, or given up). Once the device has taken all it was
    // given (the song's end, a pause), what its buffer holds plays out in real time, as the
    // clock tells.
    std::optional<std::uint32_t> framesHeard() override;
    std::span<const float> renderedFrames() const override;
    std::uint64_t songFrameAt(std::uint64_t feedFrame) const override;

    // The listener's controls. Each takes effect where the device has not yet asked for the
    // frames (see kTakeBackMarginFrames), and does nothing without a device.
    bool setPaused(bool paused) override;
    bool seek(std::int64_t frames) override;
    bool setGain(float gainLinear) override;
    // Frames the renderer must have published before the device starts.
    std::uint32_t prerollFrames() const { return preroll; }

private:
    struct FreeDeleter {
        void operator()(float* p) const { std::free(p); }
    };
    // callWithin; a call that hangs abandons the device.
    bool callBounded(const DeviceCall& call, std::string& reason);
    // A device that hung may read its buffer whenever its call returns, or go on playing: the
    // buffer and the progress it reads are kept until the process ends.
    void keepForTheDevice();
    void startIfReady();
    // Copies the rendered song into the feed from where the feed has got to, unless paused,
    // and publishes it.
    void extendFeed();
    // Takes back the fed frames that the device cannot be reading; the feed frame from which
    // a change applies.
    std::uint32_t takeBack();
    std::uint32_t songFramesRendered() const;
    // The feed holds the song up to its end, or is full.
    bool fedToTheEnd() const;
    bool checkDevice();
    bool reportLost(const std::string& reason);
    void reportGaps();
    // Publishes the frames fed, and where they end for now when they do (a pause, the song's
    // end), so that the device counts no meant silence as a gap.
    void publishFed();
    void noteAllTaken();

    std::shared_ptr<AudioDevice> device;
    Clock& clock;
    std::ostream& errors;

    // The song as rendered.
    std::unique_ptr<float, FreeDeleter> buffer;
    std::uint32_t frameCapacity = 0;
    std::uint64_t writePosition = 0;  // in floats
    // What the device plays, and how much of it is complete: both may be read by the device
    // until it has stopped; a device that hung keeps them.
    std::unique_ptr<float, FreeDeleter> feed;
    std::unique_ptr<PlaybackProgress> progress;
    std::uint32_t feedCapacity = 0;
    std::uint32_t fed = 0;  // frames in the feed, all published
    std::uint32_t preroll = 0;
    // From feed frame feedStart on, the feed plays the song from songStart. The first starts
    // both at 0; a seek adds one.
    struct Segment {
        std::uint32_t feedStart = 0;
        std::uint32_t songStart = 0;
    };
    std::vector<Segment> segments;
    bool paused = false;
    float gainLinear = 1.0f;

    bool deviceOpen = false;
    bool startWanted = false;
    bool playing = false;
    bool startFailed = false;  // reported; it plays nothing
    bool lost = false;         // reported
    bool abandoned = false;    // a call hung: the device is never called again
    bool refusedName = false;

    // When the device had taken all it was given (the song's end, or a pause), for what is
    // heard after: noted by the watchdog, within a look of the moment. And what was heard last,
    // which never goes back (the feed only grows).
    std::optional<std::uint32_t> tookAllAt;
    std::uint32_t heardBefore = 0;

    // The watchdog: the position seen last, when it last moved, and when it last looked.
    bool watched = false;
    std::uint32_t lastPlayed = 0;
    std::uint32_t lastMoveMilliseconds = 0;
    std::uint32_t lastWatchMilliseconds = 0;
};

}  // namespace Vorn
