/*
 * Drives one PortAudio output stream on the default device. open initialises the library and opens
 * a float stream whose callback calls fill on this object; prepare hands over the shared buffer
 * and its progress counters; submit starts the stream; stop aborts it; close undoes open. fill
 * runs on the device's thread and copies only frames the renderer has published through the
 * progress atomics. After release clears the pointers, callbacks play silence.
 */
#include "player/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <cstring>

namespace Vorn {

namespace {

// A quarter of a second of latency rides out scheduling hiccups of the renderer and the server.
constexpr double kSuggestedLatencySeconds = 0.25;

// The libraries behind PortAudio report every backend they probe and fail to find; the user
// should see only our one line about the device.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// Installs do-nothing handlers for ALSA's errors and JACK's errors and info. It runs before
// Pa_Initialize, whose backend probing is what produces those messages.
void silenceBackendLibraries() {
    snd_lib_error_set_handler(ignoreAlsaMessage);
    jack_set_error_function(ignoreJackMessage);
    jack_set_info_function(ignoreJackMessage);
}

// PortAudio's text for the error. For an unanticipated host error, the host's own message is
// appended in parentheses, and only when it is non-empty.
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
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData) {
    static_cast<PortAudioDevice*>(userData)->fill(static_cast<float*>(output),
                                                  static_cast<std::uint32_t>(frameCount));
    // paContinue keeps the stream asking for frames until stop aborts it or close closes it.
    return paContinue;
}

}  // namespace

PortAudioDevice::~PortAudioDevice() {
    close();
}

bool PortAudioDevice::open(const DeviceFormat& format, std::string& reason) {
    silenceBackendLibraries();
    PaError error = Pa_Initialize();
    if (error != paNoError) {
        reason = describe(error);
        return false;
    }
    // Set as soon as initialisation succeeds, so that close on any later failure calls
    // Pa_Terminate once.
    initialised = true;

    const PaDeviceIndex deviceIndex = Pa_GetDefaultOutputDevice();
    if (deviceIndex == paNoDevice) {
        reason = "no default output device found";
        // A failed open leaves the library terminated and no stream behind.
        close();
        return false;
    }
    // Stored before the stream exists, because fill steps through the interleaved buffer by this
    // many floats per frame.
    channels = format.channels;
    PaStreamParameters parameters{};
    parameters.device = deviceIndex;
    parameters.channelCount = static_cast<int>(format.channels);
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = kSuggestedLatencySeconds;
    parameters.hostApiSpecificStreamInfo = nullptr;

    PaStream* opened = nullptr;
    // paClipOff hands samples over unclipped. With an unspecified frames per buffer, the host
    // picks each callback's frameCount, so fill must accept any size. this becomes the callback's
    // userData.
    error = Pa_OpenStream(&opened, nullptr, &parameters, format.sampleRate,
                          paFramesPerBufferUnspecified, paClipOff, streamCallback, this);
    if (error != paNoError) {
        reason = describe(error);
        close();
        return false;
    }
    stream = opened;
    return true;
}

void PortAudioDevice::prepare(const float* buffer, std::uint32_t,
                              const PlaybackProgress& progress) {
    this->buffer = buffer;
    this->progress = &progress;
    // Each prepared buffer plays from its first frame.
    playPosition = 0;
}

bool PortAudioDevice::submit(std::string& reason) {
    if (stream == nullptr) {
        reason = "no stream";
        return false;
    }
    const PaError error = Pa_StartStream(static_cast<PaStream*>(stream));
    if (error != paNoError) {
        reason = describe(error);
        return false;
    }
    return true;
}

void PortAudioDevice::stop() {
    // Pa_IsStreamStopped returns 0 while the stream runs. Aborting drops whatever is still queued
    // instead of draining it.
    if (stream != nullptr && Pa_IsStreamStopped(static_cast<PaStream*>(stream)) == 0) {
        Pa_AbortStream(static_cast<PaStream*>(stream));
    }
}

void PortAudioDevice::release() {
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
}

void PortAudioDevice::fill(float* out, std::uint32_t frameCount) {
    std::uint32_t copied = 0;
    if (buffer != nullptr && progress != nullptr) {
        // finished first: once it reads true, framesReady holds its final value.
        const bool finished = progress->finished.load(std::memory_order_acquire);
        const std::uint32_t ready = progress->framesReady.load(std::memory_order_acquire);
        // Example: with ready 1000, playPosition 800 and frameCount 256, available is 200. Before
        // finished, nothing is copied, the callback plays silence and the position stays at 800.
        // Once finished, 200 frames are copied and the last 56 are zeroed.
        const std::uint32_t available = ready > playPosition ? ready - playPosition : 0;
        if (available >= frameCount || finished) {
            copied = std::min(frameCount, available);
            std::memcpy(out, buffer + std::size_t{playPosition} * channels,
                        std::size_t{copied} * channels * sizeof(float));
            playPosition += copied;
        }
    }
    // Zeroes from the last copied frame to the end of the request. This covers both a wholly
    // silent callback and the short final one.
    std::fill(out + std::size_t{copied} * channels, out + std::size_t{frameCount} * channels, 0.0f);
}

}  // namespace Vorn
