/*
 * Plays through PortAudio on the default output device, with standard error pointed at /dev/null
 * and the ALSA and JACK message handlers emptied while the library is in use. open sets up the
 * stream, and prepare hands over the caller's interleaved float buffer and the progress whose
 * framesReady says how much of it is valid. submit starts the stream, and the callback then calls
 * fill on the device's thread, which copies ready frames, pads with silence and publishes its
 * position through played. The finished callback sets ended, which failure reports unless stop set
 * stopping first. close, also run by the destructor, closes the stream, terminates PortAudio and
 * restores standard error.
 */
#include "output/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vorn {

namespace {

// A second of buffering in the sound system: the song needs no quick response, and a buffer
// this deep rides out the playing thread or the server being starved of the processor for
// most of a second on a busy machine (a quarter of a second did not, with two busy loops).
constexpr double kSuggestedLatencySeconds = 1.0;

// The libraries behind PortAudio report every backend they probe and fail to find, JACK's
// informational lines on standard output; the user should see only our one line about the
// device.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// Called before Pa_Initialize, which probes the backends and is where they print.
void silenceBackendLibraries() {
    snd_lib_error_set_handler(ignoreAlsaMessage);
    jack_set_error_function(ignoreJackMessage);
    jack_set_info_function(ignoreJackMessage);
}

std::string describe(PaError error) {
    std::string text = Pa_GetErrorText(error);
    // Only for this error code does the host API's own text, when it is not empty, get added in
    // parentheses.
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
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData) {
    static_cast<PortAudioDevice*>(userData)->fill(static_cast<float*>(output),
                                                  static_cast<std::uint32_t>(frameCount));
    // The callback never asks the stream to finish, so the stream ends only when it is aborted or
    // fails.
    return paContinue;
}

void streamFinished(void* userData) {
    static_cast<PortAudioDevice*>(userData)->streamEnded();
}

}  // namespace

PortAudioDevice::~PortAudioDevice() {
    close();
}

void PortAudioDevice::muteStandardError() {
    // A second call while muted would keep /dev/null as the saved descriptor and lose the real
    // one.
    if (keptStandardError >= 0) {
        return;
    }
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) {
        return;
    }
    // The copy is placed at 3 or above so that it never lands on standard input, output or error.
    keptStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(nowhere, STDERR_FILENO);
    // If standard error was closed, open returned descriptor 2 itself, and closing it would undo
    // the muting.
    if (nowhere != STDERR_FILENO) {
        ::close(nowhere);
    }
}

void PortAudioDevice::restoreStandardError() {
    if (keptStandardError >= 0) {
        ::dup2(keptStandardError, STDERR_FILENO);
        ::close(keptStandardError);
        keptStandardError = -1;
    }
}

bool PortAudioDevice::open(const DeviceFormat& format, std::string& reason) {
    muteStandardError();
    silenceBackendLibraries();
    PaError error = Pa_Initialize();
    if (error != paNoError) {
        reason = describe(error);
        restoreStandardError();
        return false;
    }
    // Set at once so that close, on any later failure, calls Pa_Terminate.
    initialised = true;

    const PaDeviceIndex deviceIndex = Pa_GetDefaultOutputDevice();
    if (deviceIndex == paNoDevice) {
        reason = "no default output device found";
        close();
        return false;
    }
    // fill strides the buffer by this many samples per frame.
    channels = format.channels;
    PaStreamParameters parameters{};
    parameters.device = deviceIndex;
    parameters.channelCount = static_cast<int>(format.channels);
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = kSuggestedLatencySeconds;
    parameters.hostApiSpecificStreamInfo = nullptr;

    PaStream* opened = nullptr;
    // paClipOff passes samples on unclipped, and the host chooses the callback sizes. this reaches
    // streamCallback as userData.
    error = Pa_OpenStream(&opened, nullptr, &parameters, format.sampleRate,
                          paFramesPerBufferUnspecified, paClipOff, streamCallback, this);
    if (error != paNoError) {
        reason = describe(error);
        close();
        return false;
    }
    stream = opened;
    Pa_SetStreamFinishedCallback(opened, streamFinished);
    // What the stream holds between the callback and the speaker: what it asks for at once.
    const PaStreamInfo* info = Pa_GetStreamInfo(opened);
    const double latencySeconds = info != nullptr ? info->outputLatency : kSuggestedLatencySeconds;
    // For example, an output latency of 0.5 s at 44,100 Hz gives 22,050 frames. A negative latency
    // counts as 0, and ceil rounds up.
    bufferFrames_ = static_cast<std::uint32_t>(
        std::ceil(std::max(latencySeconds, 0.0) * static_cast<double>(format.sampleRate)));
    return true;
}

void PortAudioDevice::prepare(const float* buffer, std::uint32_t frameCapacity,
                              const PlaybackProgress& progress) {
    this->buffer = buffer;
    this->frameCapacity = frameCapacity;
    this->progress = &progress;
    // prepare comes before submit, since fill starts reading from this position as soon as the
    // stream runs.
    playPosition = 0;
    played.store(0, std::memory_order_release);
}

bool PortAudioDevice::submit(std::string& reason) {
    if (stream == nullptr) {
        reason = "no stream";
        return false;
    }
    // Cleared before starting so that an earlier end is not taken as this run's failure.
    ended.store(false, std::memory_order_release);
    const PaError error = Pa_StartStream(static_cast<PaStream*>(stream));
    if (error != paNoError) {
        reason = describe(error);
        return false;
    }
    return true;
}

std::optional<std::string> PortAudioDevice::failure() const {
    // An end is a failure only when stop did not cause it.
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
    // Set before the abort, whose finished callback would otherwise read as a failure.
    stopping.store(true, std::memory_order_release);
    if (stream != nullptr && Pa_IsStreamStopped(static_cast<PaStream*>(stream)) == 0) {
        Pa_AbortStream(static_cast<PaStream*>(stream));
    }
}

void PortAudioDevice::release() {
    // fill checks both pointers and plays silence once they are cleared.
    buffer = nullptr;
    progress = nullptr;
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
}

void PortAudioDevice::fill(float* out, std::uint32_t frameCount) {
    std::uint32_t copied = 0;
    if (buffer != nullptr && progress != nullptr) {
        // Capped at frameCapacity so that the copy never reads past the buffer.
        const std::uint32_t ready =
            std::min(progress->framesReady.load(std::memory_order_acquire), frameCapacity);
        // With 1,000 frames ready, a position of 900 and a request of 256, 100 frames are copied,
        // the position becomes 1,000 and the other 156 are silence.
        copied = std::min(frameCount, ready > playPosition ? ready - playPosition : 0);
        std::memcpy(out, buffer + std::size_t{playPosition} * channels,
                    std::size_t{copied} * channels * sizeof(float));
        playPosition += copied;
        played.store(playPosition, std::memory_order_release);
    }
    std::fill(out + std::size_t{copied} * channels, out + std::size_t{frameCount} * channels, 0.0f);
}

}  // namespace Vorn
