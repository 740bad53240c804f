// The audio device on the PulseAudio protocol's own client library, for a sound server that
// speaks it (PulseAudio, PipeWire's PulseAudio server): one playback stream on the server's
// default sink, whose write requests take the published frames of the output buffer and
// silence for what is not ready, and whose underflow notices count as gaps. Through ALSA's
// plugin for such a server a gap the server inserts is never told; through its own library it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/device/audio_device.h"
#include "output/device/play_cursor.h"

namespace Vorn {

class PulseLibrary;

class PulseDevice : public AudioDevice {
public:
    // On the system's client library, or the one named (loaded when the device first opens).
    PulseDevice();
    explicit PulseDevice(std::string libraryName);
    ~PulseDevice() override;
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    // None: the server's sinks are listed, and chosen by name, through the general library.
    std::vector<DeviceOutput> outputs(std::string& reason) override;
    // Loads the client library, then connects to the server the environment names (PULSE_SERVER,
    // the client configuration, the user's runtime folder), never starting one, and opens a stream
    // on its default sink, corked until submit. Absent when the library cannot be loaded or no
    // server answers; Failed for a named output.
    DeviceOpen open(const DeviceFormat& format, std::string& reason) override;

    std::uint32_t bufferFrames() const override { return bufferFrames_; }
    void prepare(const float* buffer, std::uint32_t frameCapacity,
                 const PlaybackProgress& progress) override;
    bool submit(std::string& reason) override;
    std::uint32_t framesPlayed() const override { return cursor.framesPlayed(); }
    std::uint32_t underflows() const override { return cursor.underflows(); }
    std::uint64_t framesLate() const override { return cursor.framesLate(); }
    std::string latencySetting() const override;
    std::optional<std::string> failure() const override;
    void stop() override;
    void release() override;
    void close() override;

    // What the library's thread does, with the loop's lock held (see the source).
    void onWriteRequest(std::size_t bytes);
    void onUnderflow() { cursor.noteRanDry(); }
    void onStateChanged();

private:
    // Waits, the loop's lock held, until ready says so or the connection or stream has
    // failed; false then.
    template <typename Ready>
    bool waitUntil(Ready ready);
    // Runs an operation of the server's to its end; false when it failed.
    bool complete(void* operation);
    // The reason the connection or the stream failed, from the library's last error.
    std::string lastError() const;

    std::string libraryName;
    const PulseLibrary* pa = nullptr;  // once opened
    // Kept opaque, so that only the source sees the library's types: a pa_threaded_mainloop, its
    // pa_context and the pa_stream.
    void* loop = nullptr;
    void* context = nullptr;
    void* stream = nullptr;
    std::uint32_t channels = 2;
    std::uint32_t bufferFrames_ = 0;
    bool submitted = false;  // under the loop's lock
    PlayCursor cursor;
    // The connection or the stream ended without being asked: which, and the library's error.
    std::atomic<bool> ended{false};
    std::atomic<bool> connectionLost{false};
    std::atomic<int> endError{0};
    std::atomic<bool> stopping{false};
};

}  // namespace Vorn
