#include "player/audio_output.h"

#include "player/device_sink.h"
#include "player/wav_file.h"

namespace Vorn {

AudioOutput::AudioOutput(std::shared_ptr<AudioDevice> device, Clock& clock, std::ostream& errors,
                         std::string wavPath)
    : device(std::move(device)), clock(clock), errors(errors), wavPath(std::move(wavPath)) {}

AudioOutput::~AudioOutput() {
    close();
}

bool AudioOutput::open(const OutputSettings& settings) {
    close();
    if (settings.mode == OutputMode::WavFile) {
        auto file = std::make_unique<WavFile>(wavPath, errors);
        if (!file->open(settings.declaredWavBytes)) {
            return false;
        }
        sink = std::move(file);
        return true;
    }
    auto deviceSink = std::make_unique<DeviceSink>(device, clock, errors);
    if (!deviceSink->open(settings.songFrames)) {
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
    return sink == nullptr || sink->watch(elapsedMilliseconds);
}

bool AudioOutput::close() {
    if (sink == nullptr) {
        return true;
    }
    const bool closed = sink->close();
    sink.reset();
    return closed;
}

}  // namespace Vorn
