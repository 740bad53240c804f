/*
 * Plays a float buffer that another thread fills, through the Windows wave-out API. Open tries
 * 32-bit float first and falls back to 16-bit PCM. open creates the completion event, opens the
 * device and prepares kBufferCount headers over one block of memory. prepare points the device at
 * the sample buffer and its progress counter. submit queues every buffer and starts a thread that
 * refills and requeues each buffer the device hands back. Failures from that thread are kept under
 * failureMutex for failure to read. Teardown runs stop, release, close in that order, as the
 * destructor does.
 */
#include "output/wave_out_device.h"

// windows.h first: mmsystem.h builds on its types.
#include <windows.h>

#include <mmsystem.h>
// WAVE_FORMAT_IEEE_FLOAT.
#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include "output/wav_format.h"

namespace Vorn {

namespace {

// The feeding thread looks at the stop flag at least this often, even when no buffer returns.
constexpr DWORD kFeedWaitMilliseconds = 100;

// Uses the system's text for the code when there is one, else the bare number, so a message is
// never empty.
std::string describe(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (::waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR || text[0] == '\0') {
        return "wave-out error " + std::to_string(result);
    }
    return text;
}

WAVEFORMATEX waveFormat(const DeviceFormat& format, bool floatSamples) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = floatSamples ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = format.sampleRate;
    wave.wBitsPerSample = floatSamples ? 32 : 16;
    // For example, two channels give 2 * 32 / 8 = 8 bytes per frame as float, and 4 as PCM.
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    wave.cbSize = 0;
    return wave;
}

// headers holds kBufferCount WAVEHDR structures as raw bytes; index must be below kBufferCount.
WAVEHDR* headerAt(std::vector<std::uint8_t>& headers, std::uint32_t index) {
    return reinterpret_cast<WAVEHDR*>(headers.data()) + index;
}

}  // namespace

WaveOutDevice::~WaveOutDevice() {
    stop();
    release();
    close();
}

bool WaveOutDevice::open(const DeviceFormat& format, std::string& reason) {
    // Auto-reset: the system signals it whenever a buffer comes back (CALLBACK_EVENT), and one
    // wait consumes the signal.
    doneEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (doneEvent == nullptr) {
        reason = "cannot create an event for the wave-out device";
        return false;
    }
    channels = format.channels;
    HWAVEOUT opened = nullptr;
    MMRESULT result = MMSYSERR_NOERROR;
    // Only a refused format leads on to PCM; any other error ends the loop with that result.
    for (const bool asFloat : {true, false}) {
        const WAVEFORMATEX wave = waveFormat(format, asFloat);
        result = ::waveOutOpen(&opened, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(doneEvent),
                               0, CALLBACK_EVENT);
        if (result == MMSYSERR_NOERROR) {
            floatSamples = asFloat;
            bytesPerFrame = wave.nBlockAlign;
            break;
        }
        if (result != WAVERR_BADFORMAT) {
            break;  // no device, or one that is in use: another format would not help
        }
    }
    if (result != MMSYSERR_NOERROR) {
        reason = describe(result);
        // Releases the event made above; handle is still null, so no device is closed.
        close();
        return false;
    }
    handle = opened;
    // One block holds all buffers back to back, each kFramesPerBuffer frames of bytesPerFrame
    // bytes.
    memory.assign(std::size_t{kBufferCount} * kFramesPerBuffer * bytesPerFrame, 0);
    headers.assign(sizeof(WAVEHDR) * kBufferCount, 0);
    for (std::uint32_t i = 0; i < kBufferCount; ++i) {
        WAVEHDR* header = headerAt(headers, i);
        header->lpData = reinterpret_cast<LPSTR>(memory.data() +
                                                 std::size_t{i} * kFramesPerBuffer * bytesPerFrame);
        header->dwBufferLength = kFramesPerBuffer * bytesPerFrame;
        const MMRESULT prepare = ::waveOutPrepareHeader(opened, header, sizeof(WAVEHDR));
        if (prepare != MMSYSERR_NOERROR) {
            reason = describe(prepare);
            release();
            close();
            return false;
        }
    }
    prepared = true;
    return true;
}

// Only the pointers are kept: buffer and progress must stay alive until release, and frameCapacity
// bounds every read of buffer.
void WaveOutDevice::prepare(const float* buffer, std::uint32_t frameCapacity,
                            const PlaybackProgress& progress) {
    this->buffer = buffer;
    this->frameCapacity = frameCapacity;
    this->progress = &progress;
    playPosition = 0;
    played.store(0, std::memory_order_release);
}

// Requires open to have succeeded and prepare to have been called, so that queue has its buffer
// and progress.
bool WaveOutDevice::submit(std::string& reason) {
    if (handle == nullptr || !prepared) {
        reason = "no wave-out device";
        return false;
    }
    // The whole queue goes to the system at once; from then on each buffer it hands back is
    // refilled and queued again by the feeding thread.
    for (std::uint32_t i = 0; i < kBufferCount; ++i) {
        if (!queue(i)) {
            // queue has already stored its reason through noteFailure.
            std::lock_guard lock(failureMutex);
            reason = failureReason;
            return false;
        }
    }
    stopping.store(false, std::memory_order_release);
    feeder = std::thread([this] { feed(); });
    return true;
}

bool WaveOutDevice::queue(std::uint32_t index) {
    WAVEHDR* header = headerAt(headers, index);
    std::uint32_t copied = 0;
    if (buffer != nullptr && progress != nullptr) {
        // Only frames the renderer has published and the buffer holds are played. For example,
        // with 1000 ready and playPosition 900, 100 frames are copied and the rest of the buffer
        // is silence; when nothing is ready the buffer is all silence and playPosition stays put.
        const std::uint32_t ready =
            std::min(progress->framesReady.load(std::memory_order_acquire), frameCapacity);
        copied = std::min(kFramesPerBuffer, ready > playPosition ? ready - playPosition : 0);
    }
    const float* from = buffer + std::size_t{playPosition} * channels;
    const std::size_t samples = std::size_t{copied} * channels;
    const std::size_t allSamples = std::size_t{kFramesPerBuffer} * channels;
    if (floatSamples) {
        auto* to = reinterpret_cast<float*>(header->lpData);
        std::memcpy(to, from, samples * sizeof(float));
        std::fill(to + samples, to + allSamples, 0.0f);
    } else {
        auto* to = reinterpret_cast<std::int16_t*>(header->lpData);
        for (std::size_t i = 0; i < samples; ++i) {
            to[i] = toPcm16(from[i]);
        }
        std::fill(to + samples, to + allSamples, std::int16_t{0});
    }
    playPosition += copied;
    // Publishes how many frames have been handed to the device, not how many have been heard.
    played.store(playPosition, std::memory_order_release);
    // Cleared before the write, so the feeding thread does not requeue this buffer until the
    // device hands it back marked done.
    header->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    const MMRESULT result = ::waveOutWrite(static_cast<HWAVEOUT>(handle), header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        noteFailure(describe(result));
        return false;
    }
    return true;
}

void WaveOutDevice::feed() {
    while (!stopping.load(std::memory_order_acquire)) {
        ::WaitForSingleObject(doneEvent, kFeedWaitMilliseconds);
        for (std::uint32_t i = 0; i < kBufferCount && !stopping.load(std::memory_order_acquire);
             ++i) {
            // Every buffer is scanned because one auto-reset signal may stand for several buffers
            // returned together.
            if ((headerAt(headers, i)->dwFlags & WHDR_DONE) != 0 && !queue(i)) {
                return;  // the device is gone: the sink sees the failure and stops
            }
        }
    }
}

// Keeps the first reason only; later failures leave it as it is.
void WaveOutDevice::noteFailure(const std::string& reason) {
    std::lock_guard lock(failureMutex);
    if (!failed.load(std::memory_order_relaxed)) {
        failureReason = "the audio device stopped (" + reason + ")";
        failed.store(true, std::memory_order_release);
    }
}

std::optional<std::string> WaveOutDevice::failure() const {
    // Once stop has begun, failure reports nothing, so errors raised while shutting down are not
    // shown as device failures.
    if (!failed.load(std::memory_order_acquire) || stopping.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    std::lock_guard lock(failureMutex);
    return failureReason;
}

void WaveOutDevice::stop() {
    // Setting the event wakes the thread at once instead of after up to kFeedWaitMilliseconds.
    stopping.store(true, std::memory_order_release);
    if (doneEvent != nullptr) {
        ::SetEvent(doneEvent);
    }
    // The thread is joined before the reset, so it cannot requeue buffers that the reset hands
    // back.
    if (feeder.joinable()) {
        feeder.join();
    }
    // Hands every queued buffer back at once, marked done.
    if (handle != nullptr) {
        ::waveOutReset(static_cast<HWAVEOUT>(handle));
    }
}

void WaveOutDevice::release() {
    // Runs after stop, once the reset has handed every buffer back, so that the headers are no
    // longer queued.
    if (prepared && handle != nullptr) {
        for (std::uint32_t i = 0; i < kBufferCount; ++i) {
            ::waveOutUnprepareHeader(static_cast<HWAVEOUT>(handle), headerAt(headers, i),
                                     sizeof(WAVEHDR));
        }
        prepared = false;
    }
    buffer = nullptr;
    progress = nullptr;
}

void WaveOutDevice::close() {
    if (handle != nullptr) {
        ::waveOutClose(static_cast<HWAVEOUT>(handle));
        handle = nullptr;
    }
    if (doneEvent != nullptr) {
        ::CloseHandle(doneEvent);
        doneEvent = nullptr;
    }
}

}  // namespace Vorn
