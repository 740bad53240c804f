/*
 * Sends the player's audio to one sink, chosen by the output mode each time it is opened: a WAV
 * file, a WAV stream onto a device or named pipe found at that path, an encoded file, a WAV stream
 * the caller gives, or the audio device. Every other call is passed to that sink. Without one,
 * most calls return false or nothing, watch returns true and songFrameAt returns the heard frame
 * unchanged. deviceStream is held beside the sink because the WavStream written into it keeps only
 * a reference.
 */
#include "player/audio_output.h"

#include "output/device/device_sink.h"
#include "output/file/encoded_file.h"
#include "output/file/wav_file.h"
#include "output/file/wav_stream.h"
#include "platform/quoted_name.h"

namespace Vorn {

AudioOutput::AudioOutput(std::shared_ptr<AudioDevice> device, Clock& clock, std::ostream& errors,
                         std::string wavPath)
    : device(std::move(device)), clock(clock), errors(errors), wavPath(std::move(wavPath)) {}

AudioOutput::~AudioOutput() {
    close();
}

bool AudioOutput::open(const OutputSettings& settings) {
    // Only one sink is ever open: the previous one is closed first. refusedName is reset so that
    // it tells only about this attempt.
    close();
    refusedName = false;
    if (settings.mode == OutputMode::WavFile) {
        // An empty path in the settings falls back to the one given at construction.
        const std::string& path = settings.wavPath.empty() ? wavPath : settings.wavPath;
        // A file made beside a device or a named pipe could not take its place, and must not.
        if (std::optional<DeviceFile> device = openDeviceFile(path)) {
            // The path is a device or pipe that may not be written; refusal supplies the reason,
            // and no sink is left open.
            if (device->stream == nullptr) {
                errors << "vorn: cannot write " << quotedName(path) << ": "
                       << device->refusal("the WAV") << '\n'
                       << std::flush;
                return false;
            }
            // The stream must stay alive as long as the WavStream that writes into it, so it is
            // kept here rather than in the sink.
            deviceStream = std::move(device->stream);
            auto stream = std::make_unique<WavStream>(*deviceStream, quotedName(path), errors,
                                                      settings.encoding);
            if (!stream->open(settings.songFrames)) {
                return false;
            }
            sink = std::move(stream);
            return true;
        }
        auto file = std::make_unique<WavFile>(path, errors, settings.encoding, settings.stems);
        if (!file->open(settings.declaredFrames)) {
            return false;
        }
        sink = std::move(file);
        return true;
    }
    if (settings.mode == OutputMode::EncodedFile) {
        // Unlike the WAV file, this takes settings.wavPath with no fallback to the constructor's
        // path.
        auto file = std::make_unique<EncodedFile>(settings.wavPath, settings.encodedFormat,
                                                  settings.tags, errors);
        if (!file->open()) {
            return false;
        }
        sink = std::move(file);
        return true;
    }
    if (settings.mode == OutputMode::WavStream) {
        auto stream = std::make_unique<WavStream>(*settings.stream, settings.streamName, errors);
        if (!stream->open(settings.songFrames)) {
            return false;
        }
        sink = std::move(stream);
        return true;
    }
    // Any other mode plays on the device; when the output name was refused, refusedName keeps that
    // for the caller.
    auto deviceSink = std::make_unique<DeviceSink>(device, clock, errors);
    if (!deviceSink->open(settings.songFrames, settings.outputName)) {
        refusedName = deviceSink->nameRefused();
        return false;
    }
    sink = std::move(deviceSink);
    return true;
}

bool AudioOutput::write(std::span<const float> block) {
    return sink != nullptr && sink->write(block);
}

void AudioOutput::startPlayback() {
    if (sink != nullptr) {
        sink->startPlayback();
    }
}

bool AudioOutput::finish() {
    return sink != nullptr && sink->finish();
}

void AudioOutput::abandon(std::string_view reason) {
    if (sink != nullptr) {
        sink->abandon(reason);
    }
}

bool AudioOutput::needsWatching() const {
    return sink != nullptr && sink->needsWatching();
}

bool AudioOutput::watch(std::uint32_t elapsedMilliseconds) {
    // With no sink there is nothing to watch, which counts as going on.
    return sink == nullptr || sink->watch(elapsedMilliseconds);
}

bool AudioOutput::playingOn() {
    return sink != nullptr && sink->playingOn();
}

std::vector<DeviceOutput> AudioOutput::deviceOutputs(std::string& reason) {
    if (device == nullptr) {
        reason = "no audio device on this system";
        return {};
    }
    // A sound system that does not answer is given up, as when playing; the list is shared with
    // the call, which may outlive this function.
    const auto outputs = std::make_shared<std::vector<DeviceOutput>>();
    // The list is taken as found only when the call answers true, that is when it came back with
    // at least one output.
    const std::optional<bool> listed = callWithin(
        device, clock,
        [outputs](AudioDevice& d, std::string& why) {
            *outputs = d.outputs(why);
            return !outputs->empty();
        },
        reason);
    // Both a sound system that was given up (no value) and an empty list give an empty vector;
    // reason then holds why.
    return listed.value_or(false) ? *outputs : std::vector<DeviceOutput>();
}

std::optional<std::uint32_t> AudioOutput::framesHeard() {
    return sink != nullptr ? sink->framesHeard() : std::nullopt;
}

std::span<const float> AudioOutput::renderedFrames() const {
    return sink != nullptr ? sink->renderedFrames() : std::span<const float>();
}

std::uint64_t AudioOutput::songFrameAt(std::uint64_t heardFrame) const {
    return sink != nullptr ? sink->songFrameAt(heardFrame) : heardFrame;
}

bool AudioOutput::setPaused(bool paused) {
    return sink != nullptr && sink->setPaused(paused);
}

bool AudioOutput::seek(std::int64_t frames) {
    return sink != nullptr && sink->seek(frames);
}

bool AudioOutput::setGain(float gainLinear) {
    return sink != nullptr && sink->setGain(gainLinear);
}

bool AudioOutput::close() {
    if (sink == nullptr) {
        return true;
    }
    const bool closed = sink->close();
    // The sink goes before deviceStream, since it still refers to that stream until it is
    // destroyed.
    sink.reset();
    deviceStream.reset();
    return closed;
}

}  // namespace Vorn
