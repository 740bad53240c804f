/*
 * Plays through the wave-out API on its own feeding thread. open picks an output, opens it in
 * float or else 16-bit PCM with an event that the system signals, and prepares kBufferCount
 * headers over one block of memory. prepare points the play cursor at the renderer's buffer.
 * submit queues every buffer and starts feed, which wakes on the event or every 100 ms, counts a
 * run-dry when all buffers are back, and refills and requeues each returned one. The calls go
 * open, prepare, submit, then stop, release, close; the destructor runs the last three in that
 * order.
 */
#include "output/device/wave_out_device.h"

// windows.h first: mmsystem.h builds on its types.
#include <windows.h>

#include <mmsystem.h>
// WAVE_FORMAT_IEEE_FLOAT.
#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include "output/device/output_choice.h"
#include "output/wav_format.h"

namespace Vorn {

namespace {

// The feeding thread looks at the stop flag at least this often, even when no buffer returns.
constexpr DWORD kFeedWaitMilliseconds = 100;

// Falls back to the bare number when the system has no text for the code or gives an empty one.
std::string describe(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (::waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR || text[0] == '\0') {
        return "wave-out error " + std::to_string(result);
    }
    return text;
}

// The block is a whole frame: two channels give 2 × 32 / 8 = 8 bytes in float and 2 × 16 / 8 = 4
// in PCM, so at a rate of 48000 the float stream runs 384000 bytes a second.
WAVEFORMATEX waveFormat(const DeviceFormat& format, bool floatSamples) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = floatSamples ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = format.sampleRate;
    wave.wBitsPerSample = floatSamples ? 32 : 16;
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    wave.cbSize = 0;
    return wave;
}

// headers holds the WAVEHDRs back to back as raw bytes, so index i is the i-th header, not the
// i-th byte.
WAVEHDR* headerAt(std::vector<std::uint8_t>& headers, std::uint32_t index) {
    return reinterpret_cast<WAVEHDR*>(headers.data()) + index;
}

// The outputs with the identifiers waveOutOpen takes.
std::vector<DeviceOutput> listOutputs(std::vector<UINT>& identifiers) {
    // The two vectors stay parallel: index 0 is the mapper in both, and a device whose
    // capabilities cannot be read is left out of both, so an index into the list always finds its
    // waveOutOpen identifier.
    std::vector<DeviceOutput> outputs = {{"default", "wave-out", true}};
    identifiers = {WAVE_MAPPER};
    const UINT count = ::waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSA caps{};
        if (::waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
            outputs.push_back({caps.szPname, "wave-out", false});
            identifiers.push_back(i);
        }
    }
    return outputs;
}

}  // namespace

// stop comes first: it joins the feeder and takes every buffer back before release unprepares the
// headers and close drops the handle.
WaveOutDevice::~WaveOutDevice() {
    stop();
    release();
    close();
}

std::vector<DeviceOutput> WaveOutDevice::outputs(std::string&) {
    std::vector<UINT> identifiers;
    return listOutputs(identifiers);
}

DeviceOpen WaveOutDevice::open(const DeviceFormat& format, std::string& reason) {
    UINT identifier = WAVE_MAPPER;
    // An empty name opens the wave mapper without listing any devices.
    if (!format.outputName.empty()) {
        std::vector<UINT> identifiers;
        const std::vector<DeviceOutput> found = listOutputs(identifiers);
        const OutputChoice choice = chooseOutput(found, format.outputName);
        if (!choice.index) {
            reason = choice.problem;
            return DeviceOpen::NoSuchOutput;
        }
        identifier = identifiers[*choice.index];
    }
    // Auto-reset, so each wait of the feeder consumes one signal.
    doneEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (doneEvent == nullptr) {
        reason = "cannot create an event for the wave-out device";
        return DeviceOpen::Failed;
    }
    channels = format.channels;
    HWAVEOUT opened = nullptr;
    MMRESULT result = MMSYSERR_NOERROR;
    // Only a refused format leads on to 16-bit; any other error ends the loop with that result.
    for (const bool asFloat : {true, false}) {
        const WAVEFORMATEX wave = waveFormat(format, asFloat);
        result = ::waveOutOpen(&opened, identifier, &wave, reinterpret_cast<DWORD_PTR>(doneEvent),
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
    // The handle is still null here, so close frees only the event.
    if (result != MMSYSERR_NOERROR) {
        reason = describe(result);
        close();
        return DeviceOpen::Failed;
    }
    handle = opened;
    // One block for all the queue buffers: in float stereo that is 4 × kFramesPerBuffer × 8 bytes,
    // buffer i starting at i × kFramesPerBuffer × 8.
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
            return DeviceOpen::Failed;
        }
    }
    // Set only once every header is prepared; submit and release both depend on it.
    prepared = true;
    return DeviceOpen::Opened;
}

// Must come before submit, since each queue draws its frames from this cursor.
void WaveOutDevice::prepare(const float* buffer, std::uint32_t frameCapacity,
                            const PlaybackProgress& progress) {
    cursor.reset(buffer, frameCapacity, channels, progress);
}

bool WaveOutDevice::submit(std::string& reason) {
    if (handle == nullptr || !prepared) {
        reason = "no wave-out device";
        return false;
    }
    // The whole queue goes to the system at once; from then on each buffer it hands back is
    // refilled and queued again by the feeding thread.
    for (std::uint32_t i = 0; i < kBufferCount; ++i) {
        // The reason comes from noteFailure, which queue calls before returning false.
        if (!queue(i)) {
            std::lock_guard lock(failureMutex);
            reason = failureReason;
            return false;
        }
    }
    // Cleared before the thread starts, since an earlier stop leaves it set and feed would return
    // at once.
    stopping.store(false, std::memory_order_release);
    feeder = std::thread([this] { feed(); });
    return true;
}

bool WaveOutDevice::queue(std::uint32_t index) {
    WAVEHDR* header = headerAt(headers, index);
    // Float frames go straight into the buffer; for PCM the ready samples are converted and the
    // rest zeroed. With 1000 stereo frames ready, 2000 samples are converted and the remaining
    // kFramesPerBuffer × 2 − 2000 are silence.
    if (floatSamples) {
        cursor.fill(reinterpret_cast<float*>(header->lpData), kFramesPerBuffer);
    } else {
        const std::span<const float> ready = cursor.take(kFramesPerBuffer);
        const float* from = ready.data();
        const std::size_t samples = ready.size();
        const std::size_t allSamples = std::size_t{kFramesPerBuffer} * channels;
        auto* to = reinterpret_cast<std::int16_t*>(header->lpData);
        for (std::size_t i = 0; i < samples; ++i) {
            to[i] = toPcm16(from[i]);
        }
        std::fill(to + samples, to + allSamples, std::int16_t{0});
    }
    // Cleared before the write, so that feed does not take the buffer as returned before the
    // system hands it back again.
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
        // Every buffer handed back: the system has run out of what it was given and plays
        // silence until the next one comes, this thread having been late.
        std::uint32_t done = 0;
        // Counted before any refill, so a run-dry is seen only when the system had nothing left
        // queued.
        for (std::uint32_t i = 0; i < kBufferCount; ++i) {
            done += (headerAt(headers, i)->dwFlags & WHDR_DONE) != 0 ? 1 : 0;
        }
        if (done == kBufferCount) {
            cursor.noteRanDry();
        }
        for (std::uint32_t i = 0; i < kBufferCount && !stopping.load(std::memory_order_acquire);
             ++i) {
            // Only returned buffers are refilled; the stop flag is checked between them so that
            // stop need not wait for a full pass.
            if ((headerAt(headers, i)->dwFlags & WHDR_DONE) != 0 && !queue(i)) {
                return;  // the device is gone: the sink sees the failure and stops
            }
        }
    }
}

// Only the first failure is kept; later ones from the same breakdown leave its reason as it is.
void WaveOutDevice::noteFailure(const std::string& reason) {
    std::lock_guard lock(failureMutex);
    if (!failed.load(std::memory_order_relaxed)) {
        failureReason = "the audio device stopped (" + reason + ")";
        failed.store(true, std::memory_order_release);
    }
}

// Once stop has begun, nothing is reported as a failure.
std::optional<std::string> WaveOutDevice::failure() const {
    if (!failed.load(std::memory_order_acquire) || stopping.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    std::lock_guard lock(failureMutex);
    return failureReason;
}

// SetEvent wakes the feeder at once instead of after up to kFeedWaitMilliseconds, and the join
// comes before the reset so that no buffer is queued after it.
void WaveOutDevice::stop() {
    stopping.store(true, std::memory_order_release);
    if (doneEvent != nullptr) {
        ::SetEvent(doneEvent);
    }
    if (feeder.joinable()) {
        feeder.join();
    }
    // Hands every queued buffer back at once, marked done.
    if (handle != nullptr) {
        ::waveOutReset(static_cast<HWAVEOUT>(handle));
    }
}

// The cursor is forgotten even when nothing was prepared.
void WaveOutDevice::release() {
    if (prepared && handle != nullptr) {
        for (std::uint32_t i = 0; i < kBufferCount; ++i) {
            ::waveOutUnprepareHeader(static_cast<HWAVEOUT>(handle), headerAt(headers, i),
                                     sizeof(WAVEHDR));
        }
        prepared = false;
    }
    cursor.forget();
}

// Each handle is nulled once closed, so repeated calls, as from the destructor, do nothing more.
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
