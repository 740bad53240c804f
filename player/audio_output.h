// The output stage at the end of the render loop: hands each tick's block to the audio device,
// to a WAV file or to a WAV stream (standard output, or a device or named pipe given as the
// file), whichever open chose.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/audio_sink.h"
#include "output/device/audio_device.h"
#include "output/file/sound_file_encoder.h"
#include "output/wav_format.h"
#include "platform/clock.h"
#include "platform/descriptor_stream.h"

namespace Vorn {

enum class OutputMode { Device, WavFile, WavStream, EncodedFile };

class StemSet;

struct OutputSettings {
    OutputMode mode = OutputMode::Device;
    // Frames the song renders: the device buffer holds exactly these, the stream's header
    // states them.
    std::uint64_t songFrames = 0;
    // Device: the output to play on, by name or a part of it (see output_choice.h); the
    // default output when empty.
    std::string outputName = {};
    // WavFile: the frames its header declares while rendering is under way, its name (empty
    // for the stage's own), its encoding, and the stem set it belongs to, if any. A name that
    // leads to a device or a named pipe is written into as a stream, its header stating
    // songFrames, and a terminal is refused.
    std::uint64_t declaredFrames = 0;
    std::string wavPath = {};
    WavEncoding encoding = WavEncoding::Pcm16;
    StemSet* stems = nullptr;
    // WavStream: where the 16-bit PCM WAV goes, and what that is called in messages.
    std::ostream* stream = nullptr;
    std::string streamName = "standard output";
    // EncodedFile: the format, its name being wavPath, and the tags.
    EncodedFormat encodedFormat = EncodedFormat::Flac;
    SoundTags tags = {};
};

class AudioOutput {
public:
    static constexpr const char* kWavFileName = "vorn_output.wav";

    // device may be null where there is none. errors receives one line for each failure a user
    // can meet; clock bounds the calls into the sound system.
    AudioOutput(std::shared_ptr<AudioDevice> device, Clock& clock, std::ostream& errors,
                std::string wavPath = kWavFileName);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Device mode: false when the buffer cannot be allocated or the output's name matches no
    // output (nameRefused then says so); a missing device is reported and the run goes on
    // silently. WAV mode: false when the file cannot be created.
    bool open(const OutputSettings& settings);
    bool nameRefused() const { return refusedName; }
    // One tick's interleaved stereo frames. False once the output has failed (reported).
    bool write(std::span<const float> block);
    // After the first blocks: the device may start playing once its pre-roll is in.
    void startPlayback();
    // Rendering has ended: the WAV file is complete on disk, the device has all frames. False
    // when that failed (reported).
    bool finish();
    // Rendering stopped early for reason: the WAV file keeps what it holds, said as partial.
    void abandon(std::string_view reason);
    // During the final wait: whether the output wants checking now and then, and the check
    // with the milliseconds since rendering began. False when the device was lost (reported).
    bool needsWatching() const;
    bool watch(std::uint32_t elapsedMilliseconds);
    // Whether a device has yet to play the end of the song to the listener.
    bool playingOn();
    // The outputs of the audio device, for --list-devices; none, with the reason, when there
    // is no device or the sound system cannot be asked.
    std::vector<DeviceOutput> deviceOutputs(std::string& reason);
    // What the listener hears: see AudioSink::framesHeard, renderedFrames and songFrameAt.
    std::optional<std::uint32_t> framesHeard();
    std::span<const float> renderedFrames() const;
    std::uint64_t songFrameAt(std::uint64_t heardFrame) const;
    // The listener's controls, on the device only (see AudioSink): false, doing nothing, where
    // nothing plays. The gain applies to what the device is given, never to a file.
    bool setPaused(bool paused);
    bool seek(std::int64_t frames);
    bool setGain(float gainLinear);
    // Stops the device before freeing its buffer, or closes the file. False when anything
    // failed since open.
    bool close();

    bool isOpen() const { return sink != nullptr; }
    // The name WavFile mode writes unless its settings give another.
    const std::string& wavFileName() const { return wavPath; }

private:
    std::shared_ptr<AudioDevice> device;
    Clock& clock;
    std::ostream& errors;
    std::string wavPath;
    std::unique_ptr<DescriptorStream> deviceStream;  // what a WAV stream writes into, if a device
    std::unique_ptr<AudioSink> sink;
    bool refusedName = false;
};

}  // namespace Vorn
