#include "output/device/device_sink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace Vorn {

DeviceSink::DeviceSink(std::shared_ptr<AudioDevice> device, Clock& clock, std::ostream& errors)
    : device(std::move(device)), clock(clock), errors(errors) {}

DeviceSink::~DeviceSink() {
    close();
}

bool DeviceSink::open(std::uint64_t songFrames, const std::string& outputName) {
    const std::uint64_t floats = songFrames * kChannels;
    const std::uint64_t feedFrames = songFrames * kFeedSongs;
    // calloc hands out zeroed pages lazily: only what the song and the feed reach costs memory.
    const bool fits = feedFrames <= UINT32_MAX;
    float* song = fits ? static_cast<float*>(std::calloc(floats, sizeof(float))) : nullptr;
    float* given = song != nullptr
                       ? static_cast<float*>(std::calloc(feedFrames * kChannels, sizeof(float)))
                       : nullptr;
    if (given == nullptr && songFrames > 0) {
        std::free(song);
        errors << "vorn: cannot allocate the audio buffer ("
               << (floats + feedFrames * kChannels) * sizeof(float)
               << " bytes): " << std::strerror(ENOMEM) << '\n'
               << std::flush;
        return false;
    }
    buffer.reset(song);
    feed.reset(given);
    progress = std::make_unique<PlaybackProgress>();
    frameCapacity = static_cast<std::uint32_t>(songFrames);
    feedCapacity = static_cast<std::uint32_t>(feedFrames);
    writePosition = 0;
    fed = 0;
    segments.assign(1, Segment{});
    paused = false;
    gainLinear = 1.0f;
    tookAllAt.reset();
    heardBefore = 0;

    std::string reason = "no audio device on this system";
    // Shared with the call, which may outlive this function when the device hangs.
    const auto opened = std::make_shared<DeviceOpen>(DeviceOpen::Failed);
    if (device != nullptr) {
        callBounded(
            [opened, outputName](AudioDevice& d, std::string& why) {
                *opened = d.open(DeviceFormat{kChannels, kSampleRate, outputName}, why);
                return *opened == DeviceOpen::Opened;
            },
            reason);
    }
    deviceOpen = !abandoned && *opened == DeviceOpen::Opened;
    if (!abandoned && *opened == DeviceOpen::NoSuchOutput) {
        refusedName = true;
        errors << "vorn: " << reason << '\n' << std::flush;
        return false;
    }
    if (!deviceOpen) {
        errors << "vorn: no audio device, playing nothing: " << reason << '\n' << std::flush;
        return true;
    }
    const std::uint64_t wanted = std::uint64_t{device->bufferFrames()} + kPrerollMarginFrames;
    preroll = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, frameCapacity));
    device->prepare(feed.get(), feedCapacity, *progress);
    return true;
}

bool DeviceSink::write(std::span<const float> block) {
    if (lost || progress == nullptr) {
        return !lost;
    }
    const std::uint64_t capacity = std::uint64_t{frameCapacity} * kChannels;
    // The buffer holds the whole song; anything beyond it would be dropped, the position
    // still counting it.
    if (writePosition < capacity) {
        const std::uint64_t stop = std::min<std::uint64_t>(writePosition + block.size(), capacity);
        std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(stop - writePosition),
                  buffer.get() + writePosition);
    }
    writePosition += block.size();
    extendFeed();
    startIfReady();
    return checkDevice();
}

std::uint32_t DeviceSink::songFramesRendered() const {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(writePosition / kChannels, frameCapacity));
}

void DeviceSink::extendFeed() {
    if (progress == nullptr) {
        return;
    }
    const Segment& segment = segments.back();
    const std::uint32_t next = segment.songStart + (fed - segment.feedStart);
    const std::uint32_t rendered = songFramesRendered();
    if (!paused && next < rendered && fed < feedCapacity) {
        const std::uint32_t frames = std::min(rendered - next, feedCapacity - fed);
        const float* from = buffer.get() + std::size_t{next} * kChannels;
        const std::size_t samples = std::size_t{frames} * kChannels;
        float* to = feed.get() + std::size_t{fed} * kChannels;
        // At unity the frames go as rendered, bit for bit.
        if (gainLinear == 1.0f) {
            std::copy(from, from + samples, to);
        } else {
            std::transform(from, from + samples, to,
                           [gain = gainLinear](float s) { return s * gain; });
        }
        fed += frames;
    }
    publishFed();
}

void DeviceSink::publishFed() {
    // An end is stored before the frames that reach it, and taken away only after the frames
    // that go past it: the device, reading the two apart, never takes meant silence for a gap.
    if (paused || fedToTheEnd()) {
        progress->framesEnd.store(fed, std::memory_order_release);
        progress->framesReady.store(fed, std::memory_order_release);
    } else {
        progress->framesReady.store(fed, std::memory_order_release);
        progress->framesEnd.store(PlaybackProgress::kNoEnd, std::memory_order_release);
    }
}

std::uint32_t DeviceSink::takeBack() {
    // Not started: the device reads nothing yet, and everything may be taken back.
    if (!playing) {
        fed = 0;
        progress->framesReady.store(0, std::memory_order_seq_cst);
        return 0;
    }
    const std::uint32_t reach = device->bufferFrames();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint64_t point =
            std::uint64_t{device->framesPlayed()} + reach + kTakeBackMarginFrames;
        if (point >= fed) {
            return fed;
        }
        const auto kept = static_cast<std::uint32_t>(point);
        progress->framesReady.store(kept, std::memory_order_seq_cst);
        // A request that began before the store reads at most the device's reach from where it
        // began, which its position, read after the store, is not behind.
        if (std::uint64_t{device->framesPlayed()} + reach <= kept) {
            fed = kept;
            return fed;
        }
        // The device moved on meanwhile: as it was, and again from where it is now.
        progress->framesReady.store(fed, std::memory_order_seq_cst);
    }
    return fed;
}

bool DeviceSink::fedToTheEnd() const {
    const Segment& segment = segments.back();
    return segment.songStart + (fed - segment.feedStart) >= frameCapacity || fed >= feedCapacity;
}

std::uint64_t DeviceSink::songFrameAt(std::uint64_t feedFrame) const {
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), feedFrame,
        [](std::uint64_t frame, const Segment& segment) { return frame < segment.feedStart; });
    if (after == segments.begin()) {
        return feedFrame;
    }
    const Segment& segment = *std::prev(after);
    return std::min<std::uint64_t>(segment.songStart + (feedFrame - segment.feedStart),
                                   frameCapacity);
}

bool DeviceSink::setPaused(bool pause) {
    if (!deviceOpen || abandoned || lost || startFailed) {
        return false;
    }
    if (pause == paused) {
        return true;
    }
    if (pause) {
        // The feed stops where the device has not asked yet, and plays on from there.
        takeBack();
        paused = true;
        publishFed();
        return true;
    }
    paused = false;
    extendFeed();
    startIfReady();
    return true;
}

bool DeviceSink::seek(std::int64_t frames) {
    if (!deviceOpen || abandoned || lost || startFailed) {
        return false;
    }
    const std::uint32_t point = takeBack();
    const std::int64_t from = static_cast<std::int64_t>(songFrameAt(point));
    const auto to = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(from + frames, 0, songFramesRendered()));
    // Seeks before the device moves on start at the same frame: the last one counts, from
    // where the one before led.
    if (segments.back().feedStart == point) {
        segments.back() = {point, to};
    } else {
        segments.push_back({point, to});
    }
    extendFeed();
    startIfReady();
    return true;
}

bool DeviceSink::setGain(float gain) {
    if (!deviceOpen || abandoned || lost || startFailed) {
        return false;
    }
    // The feed goes on with the same song frame at the new gain.
    takeBack();
    gainLinear = gain;
    extendFeed();
    startIfReady();
    return true;
}

void DeviceSink::startPlayback() {
    startWanted = true;
    startIfReady();
}

void DeviceSink::startIfReady() {
    if (!startWanted || playing || startFailed || !deviceOpen || abandoned ||
        progress->framesReady.load(std::memory_order_relaxed) < preroll) {
        return;
    }
    std::string reason;
    playing = callBounded([](AudioDevice& d, std::string& why) { return d.submit(why); }, reason);
    // Tried once: a device that would not start is not asked again at every block.
    startFailed = !playing;
    if (!playing) {
        errors << "vorn: cannot start audio playback, playing nothing: " << reason << '\n'
               << std::flush;
    }
}

bool DeviceSink::finish() {
    // A song shorter than the pre-roll starts now that all of it is in.
    preroll = 0;
    startIfReady();
    return checkDevice();
}

bool DeviceSink::checkDevice() {
    if (!playing || lost) {
        return !lost;
    }
    if (const std::optional<std::string> why = device->failure()) {
        return reportLost(*why);
    }
    return true;
}

bool DeviceSink::watch(std::uint32_t elapsedMilliseconds) {
    if (!checkDevice() || !playing) {
        return !lost;
    }
    // Stalled: frames are ready and the position stays put while the clock runs on.
    const std::uint32_t played = device->framesPlayed();
    const std::uint32_t ready = progress->framesReady.load(std::memory_order_relaxed);
    noteAllTaken();
    const bool processWasStopped =
        watched && elapsedMilliseconds - lastWatchMilliseconds >= kProcessStoppedMilliseconds;
    lastWatchMilliseconds = elapsedMilliseconds;
    if (!watched || played != lastPlayed || played >= ready || processWasStopped) {
        watched = true;
        lastPlayed = played;
        lastMoveMilliseconds = elapsedMilliseconds;
        return true;
    }
    const std::uint32_t stalled = elapsedMilliseconds - lastMoveMilliseconds;
    if (played == 0 && stalled >= kNeverAskedMilliseconds) {
        const std::string setting = device->latencySetting();
        lost = true;
        errors << "vorn: no audio played: the sound system never asked for any after the start"
               << (setting.empty() ? "" : " (" + setting + ")") << '\n'
               << std::flush;
        return false;
    }
    if (stalled >= kAwayMilliseconds) {
        return reportLost("it played nothing for " + std::to_string(kAwayMilliseconds / 1000) +
                          " s");
    }
    return true;
}

bool DeviceSink::playingOn() {
    if (!playing || lost || abandoned) {
        return false;
    }
    noteAllTaken();
    // Paused, the run waits for the listener.
    if (!tookAllAt || paused) {
        return true;
    }
    // What the device's buffer held then plays out in real time, and a margin after it.
    const std::uint32_t buffered = std::min(frameCapacity, device->bufferFrames());
    const std::uint64_t heardAll =
        std::uint64_t{buffered} * 1000 / kSampleRate + kEndMarginMilliseconds;
    return clock.milliseconds() - *tookAllAt < heardAll;
}

void DeviceSink::noteAllTaken() {
    if (device->framesPlayed() < fed || !(paused || fedToTheEnd())) {
        tookAllAt.reset();
    } else if (!tookAllAt) {
        tookAllAt = clock.milliseconds();
    }
}

bool DeviceSink::reportLost(const std::string& reason) {
    if (!lost) {
        lost = true;
        errors << "vorn: audio device lost: " << reason << '\n' << std::flush;
    }
    return false;
}

std::optional<std::uint32_t> DeviceSink::framesHeard() {
    if (!deviceOpen || abandoned || lost || startFailed) {
        return std::nullopt;
    }
    if (!playing) {
        return 0;
    }
    const std::uint32_t played = device->framesPlayed();
    const std::uint32_t buffered = std::min(played, device->bufferFrames());
    std::uint32_t heard = played - buffered;
    // Taken all there is: the song's end, or a pause. The rest plays out by the clock.
    noteAllTaken();
    if (tookAllAt) {
        const std::uint64_t since =
            std::uint64_t{clock.milliseconds() - *tookAllAt} * kSampleRate / 1000;
        heard += static_cast<std::uint32_t>(std::min<std::uint64_t>(since, buffered));
    }
    // After a pause the device fills its buffer again: what is heard goes on from where it was.
    heardBefore = std::max(heardBefore, heard);
    return heardBefore;
}

std::span<const float> DeviceSink::renderedFrames() const {
    return feed != nullptr ? std::span<const float>(feed.get(), std::size_t{fed} * kChannels)
                           : std::span<const float>();
}

void DeviceSink::reportGaps() {
    const std::uint32_t underflows = device->underflows();
    const std::uint64_t late = device->framesLate();
    if (underflows == 0 && late == 0) {
        return;
    }
    std::string what;
    if (underflows != 0) {
        what = "the sound system ran out of audio " + std::to_string(underflows) +
               (underflows == 1 ? " time" : " times");
    }
    if (late != 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(late) / kSampleRate);
        what += std::string(what.empty() ? "" : ", and ") + std::to_string(late) +
                " frames of silence (" + seconds + " s) played where the song was late";
    }
    errors << "vorn: playback had gaps: " << what << '\n' << std::flush;
}

bool DeviceSink::close() {
    if (deviceOpen && !abandoned) {
        const bool reportable = playing && !lost;
        deviceOpen = false;
        playing = false;
        // Stopped before the buffer goes, so the device never reads freed memory.
        std::string reason;
        callBounded(
            [](AudioDevice& d, std::string&) {
                d.stop();
                d.release();
                d.close();
                return true;
            },
            reason);
        if (abandoned) {
            reportLost("it did not stop within " + std::to_string(kAnswerMilliseconds / 1000) +
                       " s");
        } else if (reportable) {
            reportGaps();
        }
    }
    if (abandoned && buffer != nullptr) {
        keepForTheDevice();
    }
    buffer.reset();
    feed.reset();
    progress.reset();
    writePosition = 0;
    fed = 0;
    return !lost;
}

void DeviceSink::keepForTheDevice() {
    // Made once and never destroyed, not even at exit, when the device's thread may still run.
    struct Kept {
        std::vector<std::unique_ptr<float, FreeDeleter>> buffers;
        std::vector<std::unique_ptr<PlaybackProgress>> progresses;
    };
    static Kept* const kept = new Kept;
    kept->buffers.push_back(std::move(feed));
    kept->progresses.push_back(std::move(progress));
}

std::optional<bool> callWithin(const std::shared_ptr<AudioDevice>& device, Clock& clock,
                               const DeviceCall& call, std::string& reason) {
    struct Pending {
        std::atomic<bool> returned{false};
        bool result = false;
        std::string reason;
    };
    auto pending = std::make_shared<Pending>();
    try {
        // The thread shares the device and the result: it may outlive the caller.
        std::thread([pending, device, call] {
            pending->result = call(*device, pending->reason);
            pending->returned.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the call is made here, unbounded.
        return call(*device, reason);
    }
    if (!clock.waitUntil(pending->returned, DeviceSink::kAnswerMilliseconds)) {
        reason = "the audio device did not answer within " +
                 std::to_string(DeviceSink::kAnswerMilliseconds / 1000) + " s";
        return std::nullopt;
    }
    reason = pending->reason;
    return pending->result;
}

bool DeviceSink::callBounded(const DeviceCall& call, std::string& reason) {
    const std::optional<bool> result = callWithin(device, clock, call, reason);
    abandoned = abandoned || !result;
    return result.value_or(false);
}

}  // namespace Vorn
