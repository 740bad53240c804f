#include "output/device/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "output/device/latency_setting.h"
#include "output/device/output_choice.h"

namespace Vorn {

namespace {

// A second of buffering in the sound system: the song needs no quick response, and a buffer
// this deep rides out the playing thread or the server being starved of the processor for
// most of a second on a busy machine (a quarter of a second did not, with two busy loops).
constexpr double kSuggestedLatencySeconds = 1.0;
// No sound system keeps more than a few seconds for a program.
constexpr double kLongestLatencySeconds = 10.0;

// Where the user has set a latency for the program's sound server client (PULSE_LATENCY_MSEC,
// PIPEWIRE_LATENCY), the callback's share of the buffer at a time on ALSA is an eighth of it,
// 2.5 ms to 10 ms, over the same second. ALSA's PortAudio backend otherwise splits the buffer
// into four periods of 250 ms, and a client that holds less than a period for the program
// never wakes it: the plugin says the device is ready only when the server takes a whole
// period. Small periods refill a short server buffer long before it runs dry (at 50 ms, periods
// of a fifth stopped the stream for good at its first gap on a busy machine; shorter ones
// played on). Without such a setting the backend's own periods stay, as they always were:
// through PipeWire's PulseAudio server, 10 ms periods had a gap of a graph cycle or three in
// each of five runs, mostly while the song rendered, 250 ms ones in one run of two.
constexpr std::uint32_t kLongestPeriodFrames = kSampleRate / 100;
constexpr std::uint32_t kShortestPeriodFrames = kSampleRate / 400;
constexpr std::uint32_t kPeriodsPerLatency = 8;

// The latency set in the environment, in frames; nothing where none is set or it is not a
// number.
std::optional<std::uint32_t> latencySetFrames(std::uint32_t sampleRate) {
    if (const char* milliseconds = std::getenv(kLatencyMillisecondsVariable)) {
        char* end = nullptr;
        const double value = std::strtod(milliseconds, &end);
        if (end != milliseconds && value > 0.0) {
            return static_cast<std::uint32_t>(std::min(value / 1000.0, kLongestLatencySeconds) *
                                              sampleRate);
        }
    }
    if (const char* fraction = std::getenv(kLatencyFractionVariable)) {
        char* end = nullptr;
        const double frames = std::strtod(fraction, &end);
        const double rate = *end == '/' ? std::strtod(end + 1, nullptr) : 0.0;
        if (frames > 0.0 && rate > 0.0) {
            return static_cast<std::uint32_t>(std::min(frames / rate, kLongestLatencySeconds) *
                                              sampleRate);
        }
    }
    return std::nullopt;
}

// The period for ALSA, where the user has set a latency.
std::optional<std::uint32_t> periodFrames(std::uint32_t sampleRate) {
    const std::optional<std::uint32_t> latency = latencySetFrames(sampleRate);
    if (!latency) {
        return std::nullopt;
    }
    const std::uint32_t longest = kLongestPeriodFrames * sampleRate / kSampleRate;
    const std::uint32_t shortest = kShortestPeriodFrames * sampleRate / kSampleRate;
    return std::clamp(*latency / kPeriodsPerLatency, shortest, longest);
}

// The libraries behind PortAudio report every backend they probe and fail to find, JACK's
// informational lines on standard output; the user should see only our one line about the
// device.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

void silenceBackendLibraries() {
    snd_lib_error_set_handler(ignoreAlsaMessage);
    jack_set_error_function(ignoreJackMessage);
    jack_set_info_function(ignoreJackMessage);
}

std::string describe(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') {
            text += " (";
            text += info->errorText;
            text += ")";
        }
    }
    return text;
}

int streamCallback(const void*, void* output, unsigned long frameCount,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* userData) {
    static_cast<PortAudioDevice*>(userData)->fill(static_cast<float*>(output),
                                                  static_cast<std::uint32_t>(frameCount),
                                                  (flags & paOutputUnderflow) != 0);
    return paContinue;
}

void streamFinished(void* userData) {
    static_cast<PortAudioDevice*>(userData)->streamEnded();
}

// The outputs PortAudio knows, with their device indices.
std::vector<DeviceOutput> listOutputs(std::vector<PaDeviceIndex>& indices) {
    std::vector<DeviceOutput> outputs;
    const PaDeviceIndex defaultIndex = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || info->maxOutputChannels <= 0 || info->name == nullptr) {
            continue;
        }
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        outputs.push_back({.name = info->name,
                           .backend = api != nullptr && api->name != nullptr ? api->name : "?",
                           .isDefault = i == defaultIndex});
        indices.push_back(i);
    }
    return outputs;
}

// Standard error, kept from the libraries' diagnostics. While the device is asked for its
// outputs or opened, the descriptor itself goes nowhere: the libraries under PortAudio write
// there as they probe every backend. While the stream plays, only the C library's stream goes
// nowhere: PortAudio reports a failing stream there in lines of its own source code
// ("Expression '...' failed in 'src/hostapi/alsa/pa_linux_alsa.c'"), while the C library's last
// words before an abort, which go to the descriptor, are seen, and so are the runtime's, which go
// through the stream: a terminate handler gives the stream back first. Both are process-wide.
int keptStandardError = -1;
std::FILE* keptStandardErrorStream = nullptr;
std::terminate_handler previousTerminate = nullptr;

void muteStandardError() {
    if (keptStandardError >= 0) {
        return;
    }
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) {
        return;
    }
    keptStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(nowhere, STDERR_FILENO);
    if (nowhere != STDERR_FILENO) {
        ::close(nowhere);
    }
}

void restoreStandardError() {
    if (keptStandardError >= 0) {
        ::dup2(keptStandardError, STDERR_FILENO);
        ::close(keptStandardError);
        keptStandardError = -1;
    }
}

void restoreStandardErrorStream() {
    if (keptStandardErrorStream != nullptr) {
        std::FILE* nowhere = stderr;
        stderr = keptStandardErrorStream;
        keptStandardErrorStream = nullptr;
        std::fclose(nowhere);
    }
}

[[noreturn]] void terminateAudibly() {
    restoreStandardError();
    if (keptStandardErrorStream != nullptr) {
        stderr = keptStandardErrorStream;
        keptStandardErrorStream = nullptr;
    }
    previousTerminate();
    std::abort();
}

void muteStandardErrorStream() {
    if (keptStandardErrorStream != nullptr) {
        return;
    }
    std::FILE* nowhere = std::fopen("/dev/null", "we");
    if (nowhere == nullptr) {
        return;
    }
    if (previousTerminate == nullptr) {
        previousTerminate = std::set_terminate(terminateAudibly);
    }
    keptStandardErrorStream = stderr;
    stderr = nowhere;
}

}  // namespace

PortAudioDevice::~PortAudioDevice() {
    close();
}

bool PortAudioDevice::initialise(std::string& reason) {
    if (initialised) {
        return true;
    }
    silenceBackendLibraries();
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        reason = describe(error);
        return false;
    }
    initialised = true;
    return true;
}

std::vector<DeviceOutput> PortAudioDevice::outputs(std::string& reason) {
    muteStandardError();
    // Left as it was found: initialised only while listing, unless a stream is open.
    const bool wasInitialised = initialised;
    std::vector<DeviceOutput> found;
    if (initialise(reason)) {
        std::vector<PaDeviceIndex> indices;
        found = listOutputs(indices);
        if (found.empty()) {
            reason = "the sound system has no output";
        }
    }
    if (!wasInitialised && initialised) {
        Pa_Terminate();
        initialised = false;
    }
    restoreStandardError();
    return found;
}

DeviceOpen PortAudioDevice::open(const DeviceFormat& format, std::string& reason) {
    muteStandardError();
    DeviceOpen result = DeviceOpen::Failed;
    PaDeviceIndex deviceIndex = paNoDevice;
    if (initialise(reason)) {
        deviceIndex = Pa_GetDefaultOutputDevice();
        if (!format.outputName.empty()) {
            std::vector<PaDeviceIndex> indices;
            const std::vector<DeviceOutput> found = listOutputs(indices);
            const OutputChoice choice = chooseOutput(found, format.outputName);
            deviceIndex = choice.index ? indices[*choice.index] : paNoDevice;
            if (!choice.index) {
                reason = choice.problem;
                result = DeviceOpen::NoSuchOutput;
            }
        } else if (deviceIndex == paNoDevice) {
            reason = "no default output device found";
        }
    }
    if (deviceIndex != paNoDevice) {
        channels = format.channels;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(deviceIndex);
        const PaHostApiInfo* api = info != nullptr ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        const bool alsa = api != nullptr && api->type == paALSA;
        PaStreamParameters parameters{};
        parameters.device = deviceIndex;
        parameters.channelCount = static_cast<int>(format.channels);
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = kSuggestedLatencySeconds;
        parameters.hostApiSpecificStreamInfo = nullptr;
        // Elsewhere (JACK) the server's own period is the one to take.
        unsigned long framesPerBuffer = paFramesPerBufferUnspecified;
        const std::optional<std::uint32_t> period =
            alsa ? periodFrames(format.sampleRate) : std::nullopt;
        if (period) {
            framesPerBuffer = *period;
            PaAlsa_SetNumPeriods(static_cast<int>(
                std::lround(kSuggestedLatencySeconds * format.sampleRate / *period)));
        }

        PaStream* opened = nullptr;
        const PaError error = Pa_OpenStream(&opened, nullptr, &parameters, format.sampleRate,
                                            framesPerBuffer, paClipOff, streamCallback, this);
        if (error != paNoError) {
            reason = describe(error);
        } else {
            stream = opened;
            Pa_SetStreamFinishedCallback(opened, streamFinished);
            // The callback only copies; where the system allows it, it runs before the renderer
            // and everything else on a busy machine, so that a short server buffer is refilled
            // in time. Where it does not, the stream runs as an ordinary thread.
            if (alsa) {
                PaAlsa_EnableRealtimeScheduling(opened, 1);
            }
            // What the stream holds between the callback and the speaker: what it asks for at
            // once. PortAudio's JACK backend reports some 27 hours for a port with no latency
            // of its own (an unsigned difference gone below zero); a figure beyond any buffer
            // a sound system keeps is taken to be what was asked for.
            const PaStreamInfo* streamInfo = Pa_GetStreamInfo(opened);
            double latencySeconds =
                streamInfo != nullptr ? streamInfo->outputLatency : kSuggestedLatencySeconds;
            if (!(latencySeconds >= 0.0 && latencySeconds <= kLongestLatencySeconds)) {
                latencySeconds = kSuggestedLatencySeconds;
            }
            bufferFrames_ = static_cast<std::uint32_t>(
                std::ceil(latencySeconds * static_cast<double>(format.sampleRate)));
            result = DeviceOpen::Opened;
        }
    }
    restoreStandardError();
    if (result != DeviceOpen::Opened) {
        close();
    } else {
        muteStandardErrorStream();
    }
    return result;
}

std::string PortAudioDevice::latencySetting() const {
    return latencySettingOf({kLatencyMillisecondsVariable, kLatencyFractionVariable});
}

void PortAudioDevice::prepare(const float* buffer, std::uint32_t frameCapacity,
                              const PlaybackProgress& progress) {
    cursor.reset(buffer, frameCapacity, channels, progress);
}

bool PortAudioDevice::submit(std::string& reason) {
    if (stream == nullptr) {
        reason = "no stream";
        return false;
    }
    ended.store(false, std::memory_order_release);
    const PaError error = Pa_StartStream(static_cast<PaStream*>(stream));
    if (error != paNoError) {
        reason = describe(error);
        return false;
    }
    return true;
}

std::optional<std::string> PortAudioDevice::failure() const {
    if (!ended.load(std::memory_order_acquire) || stopping.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    std::string reason = "the audio stream stopped";
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') {
        reason += " (";
        reason += info->errorText;
        reason += ")";
    }
    return reason;
}

void PortAudioDevice::stop() {
    stopping.store(true, std::memory_order_release);
    if (stream != nullptr && Pa_IsStreamStopped(static_cast<PaStream*>(stream)) == 0) {
        Pa_AbortStream(static_cast<PaStream*>(stream));
    }
}

void PortAudioDevice::release() {
    cursor.forget();
}

void PortAudioDevice::close() {
    if (stream != nullptr) {
        Pa_CloseStream(static_cast<PaStream*>(stream));
        stream = nullptr;
    }
    if (initialised) {
        Pa_Terminate();
        initialised = false;
    }
    restoreStandardError();
    restoreStandardErrorStream();
}

void PortAudioDevice::fill(float* out, std::uint32_t frameCount, bool soundSystemRanDry) {
    // Counted only while the song plays: a stream may say it ran dry as it starts, and silence
    // after the end is no loss.
    if (soundSystemRanDry) {
        cursor.noteRanDry();
    }
    cursor.fill(out, frameCount);
}

}  // namespace Vorn
