// The output stage at the end of the render loop: copies each tick's block into one large
// buffer that the audio device plays from its start, or writes it to a 16-bit PCM WAV file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "player/audio_device.h"

namespace Vorn {

class AudioOutput {
public:
    // 600 s of stereo at 44,100 Hz: room for the whole song and a long tail.
    static constexpr std::uint32_t kBufferCapacity = 600 * 44100 * 2;
    static constexpr std::uint32_t kChannels = 2;
    static constexpr std::uint32_t kWavHeaderBytes = 44;
    // The size the header declares until rendering ends: 165 s of 16-bit stereo at 44,100 Hz.
    static constexpr std::uint32_t kDeclaredWavDataSize = 165 * 44100 * 4;
    static constexpr const char* kWavFileName = "vorn_output.wav";

    // errors receives one line for each failure a user can meet. bufferCapacity is in floats;
    // tests pass a small one.
    AudioOutput(AudioDevice& device, std::ostream& errors, std::string wavPath = kWavFileName,
                std::uint32_t bufferCapacity = kBufferCapacity);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Chosen before open and left alone until close.
    bool wavMode = false;
    std::uint32_t wavDataSize = 0;  // bytes of samples the WAV header declares at open

    // Device mode: a missing device is reported and the stage opens all the same, so the run
    // goes on silently. WAV mode: false when the file cannot be created or its header written.
    bool open();
    // byteCount / 4 interleaved floats. False when the WAV file could not be written.
    bool write(const float* block, std::uint32_t byteCount);
    // Device mode: the device starts playing the buffer from its first frame.
    void startPlayback();
    // Rendering has ended. WAV mode: puts the true sizes into the header and flushes, so the
    // file on disk is complete while the program waits; false when that fails. Device mode:
    // tells the device that no more frames will come.
    bool finish();
    // Stops the device before freeing its buffer, or closes the file. False when closing the
    // file fails.
    bool close();

    bool isOpen() const { return open_; }

    // The 44-byte RIFF header of a 16-bit stereo 44,100 Hz PCM file with dataSize bytes.
    static std::array<std::uint8_t, kWavHeaderBytes> wavHeader(std::uint32_t dataSize);
    // One sample as 16-bit PCM: clamped to [-1, 1] as a float, times 32767, truncated.
    static std::int16_t toPcm16(float sample);

private:
    struct FreeDeleter {
        void operator()(float* p) const { std::free(p); }
    };

    bool openDevice();
    bool openFile();
    bool writeFile(const float* block, std::uint32_t count);
    void writeDevice(const float* block, std::uint32_t count);
    void reportFileError(const char* action, int error);

    AudioDevice& device;
    std::ostream& errors;
    std::string wavPath;
    std::uint32_t bufferCapacity = kBufferCapacity;

    bool open_ = false;
    bool deviceOpen = false;
    bool playing = false;
    std::unique_ptr<float, FreeDeleter> buffer;
    // 64-bit, so that even a run far longer than the buffer never wraps back into it.
    std::uint64_t writePosition = 0;  // in floats
    PlaybackProgress progress;        // what the device may play

    std::FILE* file = nullptr;
    std::uint64_t wavBytesWritten = 0;  // sample bytes, header excluded
    std::vector<std::uint8_t> pcmBytes;
    bool fileFailed = false;  // a file error has been reported
};

}  // namespace Vorn
