#include "output/device/pulse_device.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <utility>

#include "output/device/latency_setting.h"
#include "output/device/pulse_library.h"

namespace Vorn {

namespace {

// A second of buffering between the program and the speaker, as on the general library: the
// song needs no quick response, and a buffer this deep rides out the program or the server
// being starved of the processor for most of a second on a busy machine. Asked as the stream's
// whole latency (the server's buffer for the stream and the sink's own together), which
// PULSE_LATENCY_MSEC, where set, replaces inside the library.
constexpr pa_usec_t kTargetLatencyMicroseconds = 1000000;

// The names the server shows in its lists and volume controls.
constexpr const char* kApplicationName = "vorn";
constexpr const char* kStreamName = "playback";

pa_threaded_mainloop* loopOf(void* loop) {
    return static_cast<pa_threaded_mainloop*>(loop);
}
pa_context* contextOf(void* context) {
    return static_cast<pa_context*>(context);
}
pa_stream* streamOf(void* stream) {
    return static_cast<pa_stream*>(stream);
}

// Errors that mean no server is there to answer: no socket, or nothing listening on it, or no
// server named at all.
bool meansNoServer(int error) {
    return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER ||
           error == PA_ERR_NOENTITY;
}

// The library calls these on its own thread with the loop's lock held.
void contextStateChanged(pa_context*, void* device) {
    static_cast<PulseDevice*>(device)->onStateChanged();
}
void streamStateChanged(pa_stream*, void* device) {
    static_cast<PulseDevice*>(device)->onStateChanged();
}
void writeRequested(pa_stream*, std::size_t bytes, void* device) {
    static_cast<PulseDevice*>(device)->onWriteRequest(bytes);
}
void underflowed(pa_stream*, void* device) {
    static_cast<PulseDevice*>(device)->onUnderflow();
}

// An operation's answer, for the thread that waits for it.
struct Answer {
    const PulseLibrary* pa = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    int success = 0;
};
void answered(pa_stream*, int success, void* answer) {
    auto* to = static_cast<Answer*>(answer);
    to->success = success;
    to->pa->threaded_mainloop_signal(to->loop, 0);
}

// The library's thread only moves frames to the server. Where the system allows it, it runs
// before the renderer and whatever else keeps a busy machine's processors, so that a short
// server buffer is refilled in time; at the lowest real-time priority, below the sound
// server's own threads, which it feeds. Where it does not, it runs as an ordinary thread.
void runInRealTime(pa_mainloop_api*, void*) {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

// No callback of the stream runs from here on; the server is told to end it, not waited for,
// since it may be gone or frozen.
void letGo(const PulseLibrary* pa, pa_stream* stream) {
    pa->stream_set_write_callback(stream, nullptr, nullptr);
    pa->stream_set_underflow_callback(stream, nullptr, nullptr);
    pa->stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa->stream_get_state(stream))) {
        pa->stream_disconnect(stream);
    }
}

class LoopLock {
public:
    LoopLock(const PulseLibrary* pa, void* loop) : pa(pa), loop(loopOf(loop)) {
        pa->threaded_mainloop_lock(this->loop);
    }
    ~LoopLock() { pa->threaded_mainloop_unlock(loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    const PulseLibrary* pa;
    pa_threaded_mainloop* loop;
};

}  // namespace

PulseDevice::PulseDevice() : PulseDevice(PulseLibrary::kSystemName) {}

PulseDevice::PulseDevice(std::string libraryName) : libraryName(std::move(libraryName)) {}

PulseDevice::~PulseDevice() {
    close();
}

std::vector<DeviceOutput> PulseDevice::outputs(std::string& reason) {
    reason = "the sound server's outputs are listed through the general audio library";
    return {};
}

DeviceOpen PulseDevice::open(const DeviceFormat& format, std::string& reason) {
    if (!format.outputName.empty()) {
        reason = "this device plays the sound server's default output only";
        return DeviceOpen::Failed;
    }
    // Loaded only now, for the default output: no server can be reached without it (a machine
    // that lacks it plays on the general library, as where no server answers).
    pa = PulseLibrary::load(libraryName, reason);
    if (pa == nullptr) {
        return DeviceOpen::Absent;
    }
    channels = format.channels;
    ended.store(false, std::memory_order_release);
    stopping.store(false, std::memory_order_release);
    submitted = false;
    pa_threaded_mainloop* mainloop = pa->threaded_mainloop_new();
    loop = mainloop;
    pa_context* connection =
        mainloop != nullptr
            ? pa->context_new(pa->threaded_mainloop_get_api(mainloop), kApplicationName)
            : nullptr;
    context = connection;
    if (connection != nullptr) {
        pa->context_set_state_callback(connection, contextStateChanged, this);
    }
    if (connection == nullptr || pa->threaded_mainloop_start(mainloop) < 0) {
        close();
        reason = "the sound server's client library could not start";
        return DeviceOpen::Failed;
    }

    DeviceOpen result = DeviceOpen::Failed;
    {
        const LoopLock lock(pa, loop);
        // Never starts a server: where none runs, the general library plays.
        const bool connected =
            pa->context_connect(connection, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            waitUntil([this, connection] {
                return pa->context_get_state(connection) == PA_CONTEXT_READY;
            });
        if (!connected) {
            const int error = pa->context_errno(connection);
            reason = std::string("no sound server answered (") + pa->strerror(error) + ")";
            result = meansNoServer(error) ? DeviceOpen::Absent : DeviceOpen::Failed;
        } else {
            const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, format.sampleRate,
                                              static_cast<std::uint8_t>(format.channels)};
            pa_channel_map map;
            pa->channel_map_init_auto(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
            pa_stream* opened = pa->stream_new(connection, kStreamName, &sampleFormat, &map);
            if (opened != nullptr) {
                stream = opened;
                pa->stream_set_state_callback(opened, streamStateChanged, this);
                pa->stream_set_write_callback(opened, writeRequested, this);
                pa->stream_set_underflow_callback(opened, underflowed, this);
                // The server chooses the rest: how much it asks for at a time, and to hold
                // before it plays (after an underflow too: it then waits for that much again,
                // so that what comes late is played late, never skipped).
                pa_buffer_attr attributes{};
                attributes.maxlength = UINT32_MAX;
                attributes.tlength = static_cast<std::uint32_t>(
                    pa->usec_to_bytes(kTargetLatencyMicroseconds, &sampleFormat));
                attributes.prebuf = UINT32_MAX;
                attributes.minreq = UINT32_MAX;
                attributes.fragsize = UINT32_MAX;
                const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                                  PA_STREAM_ADJUST_LATENCY);
                if (pa->stream_connect_playback(opened, nullptr, &attributes, flags, nullptr,
                                                nullptr) >= 0 &&
                    waitUntil([this, opened] {
                        return pa->stream_get_state(opened) == PA_STREAM_READY;
                    })) {
                    result = DeviceOpen::Opened;
                }
            }
            if (result != DeviceOpen::Opened) {
                reason = "the sound server refused the stream (" + lastError() + ")";
            } else {
                // What the stream holds ahead of the speaker: the server's buffer for it, and
                // the sink's own latency after that.
                const std::size_t frameBytes = pa->frame_size(&sampleFormat);
                const pa_buffer_attr* granted = pa->stream_get_buffer_attr(streamOf(stream));
                std::uint64_t frames = granted != nullptr ? granted->tlength / frameBytes : 0;
                Answer timing{pa, mainloop};
                if (complete(pa->stream_update_timing_info(streamOf(stream), answered, &timing))) {
                    if (const pa_timing_info* info = pa->stream_get_timing_info(streamOf(stream))) {
                        frames += pa->usec_to_bytes(info->configured_sink_usec, &sampleFormat) /
                                  frameBytes;
                    }
                }
                bufferFrames_ =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
                pa->mainloop_api_once(pa->threaded_mainloop_get_api(mainloop), runInRealTime,
                                      nullptr);
            }
        }
    }
    if (result != DeviceOpen::Opened) {
        close();
    }
    return result;
}

template <typename Ready>
bool PulseDevice::waitUntil(Ready ready) {
    for (;;) {
        if (ready()) {
            return true;
        }
        if (ended.load(std::memory_order_acquire)) {
            return false;
        }
        pa->threaded_mainloop_wait(loopOf(loop));
    }
}

bool PulseDevice::complete(void* operation) {
    auto* running = static_cast<pa_operation*>(operation);
    if (running == nullptr) {
        return false;
    }
    const bool done = waitUntil(
        [this, running] { return pa->operation_get_state(running) != PA_OPERATION_RUNNING; });
    if (!done) {
        pa->operation_cancel(running);
    }
    pa->operation_unref(running);
    return done;
}

std::string PulseDevice::lastError() const {
    return pa->strerror(pa->context_errno(contextOf(context)));
}

std::string PulseDevice::latencySetting() const {
    // The one variable the library itself reads.
    return latencySettingOf({kLatencyMillisecondsVariable});
}

void PulseDevice::prepare(const float* buffer, std::uint32_t frameCapacity,
                          const PlaybackProgress& progress) {
    cursor.reset(buffer, frameCapacity, channels, progress);
}

bool PulseDevice::submit(std::string& reason) {
    if (stream == nullptr) {
        reason = "no stream";
        return false;
    }
    const LoopLock lock(pa, loop);
    submitted = true;
    // What the server asked for while the stream waited, from the buffer's start; it plays once
    // the stream is uncorked.
    const std::size_t writable = pa->stream_writable_size(streamOf(stream));
    if (writable != static_cast<std::size_t>(-1)) {
        onWriteRequest(writable);
    }
    Answer uncorked{pa, loopOf(loop)};
    if (!complete(pa->stream_cork(streamOf(stream), 0, answered, &uncorked)) ||
        uncorked.success == 0) {
        reason = "the sound server would not start the stream (" + lastError() + ")";
        return false;
    }
    return true;
}

void PulseDevice::onWriteRequest(std::size_t bytes) {
    // Requests before submit are answered there, once there is a buffer to play.
    if (!submitted) {
        return;
    }
    pa_stream* s = streamOf(stream);
    const std::size_t frameBytes = std::size_t{channels} * sizeof(float);
    while (bytes >= frameBytes) {
        // The library's own memory, shared with the server: no copy on the way.
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa->stream_begin_write(s, &data, &size) < 0 || data == nullptr) {
            return;
        }
        const std::size_t frames = std::min(size, bytes) / frameBytes;
        if (frames == 0) {
            pa->stream_cancel_write(s);
            return;
        }
        cursor.fill(static_cast<float*>(data), static_cast<std::uint32_t>(frames));
        if (pa->stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        bytes -= frames * frameBytes;
    }
}

void PulseDevice::onStateChanged() {
    pa_context* c = contextOf(context);
    pa_stream* s = streamOf(stream);
    const bool connectionFailed = c != nullptr && !PA_CONTEXT_IS_GOOD(pa->context_get_state(c));
    const bool streamFailed = s != nullptr && !PA_STREAM_IS_GOOD(pa->stream_get_state(s));
    // The first end is the cause: a lost connection ends the stream after it.
    if ((connectionFailed || streamFailed) && !ended.load(std::memory_order_relaxed)) {
        connectionLost.store(connectionFailed, std::memory_order_relaxed);
        endError.store(pa->context_errno(c), std::memory_order_relaxed);
        ended.store(true, std::memory_order_release);
    }
    pa->threaded_mainloop_signal(loopOf(loop), 0);
}

std::optional<std::string> PulseDevice::failure() const {
    if (!ended.load(std::memory_order_acquire) || stopping.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    const std::string error = pa->strerror(endError.load(std::memory_order_relaxed));
    return connectionLost.load(std::memory_order_relaxed)
               ? "the connection to the sound server was lost (" + error + ")"
               : "the sound server ended the stream (" + error + ")";
}

void PulseDevice::stop() {
    stopping.store(true, std::memory_order_release);
    if (stream == nullptr) {
        return;
    }
    // The stream no longer reads the buffer once the lock is let go.
    const LoopLock lock(pa, loop);
    letGo(pa, streamOf(stream));
    submitted = false;
}

void PulseDevice::release() {
    cursor.forget();
}

void PulseDevice::close() {
    // The library's thread ends first: no callback runs during what follows.
    if (loop != nullptr) {
        pa->threaded_mainloop_stop(loopOf(loop));
    }
    if (stream != nullptr) {
        letGo(pa, streamOf(stream));
        pa->stream_unref(streamOf(stream));
        stream = nullptr;
    }
    if (context != nullptr) {
        pa_context* c = contextOf(context);
        pa->context_set_state_callback(c, nullptr, nullptr);
        pa->context_disconnect(c);
        pa->context_unref(c);
        context = nullptr;
    }
    if (loop != nullptr) {
        pa->threaded_mainloop_free(loopOf(loop));
        loop = nullptr;
    }
}

}  // namespace Vorn
