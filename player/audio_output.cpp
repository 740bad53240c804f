#include "player/audio_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Vorn {

namespace {

constexpr float kFullScale = 32767.0f;  // symmetric full scale: -32768 never occurs

void putLittleEndian(std::uint8_t* at, std::uint32_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The header's two size fields: the RIFF chunk (everything after its first 8 bytes) and the
// data chunk. A 32-bit field cannot say more than 4 GiB; such a file keeps the largest value.
void putSizes(std::uint8_t* header, std::uint64_t dataSize) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max() - 36u;
    const auto data = static_cast<std::uint32_t>(std::min(dataSize, kLargest));
    putLittleEndian(header + 4, data + 36u, 4);
    putLittleEndian(header + 40, data, 4);
}

}  // namespace

AudioOutput::AudioOutput(AudioDevice& device, std::ostream& errors, std::string wavPath,
                         std::uint32_t bufferCapacity)
    : device(device), errors(errors), wavPath(std::move(wavPath)), bufferCapacity(bufferCapacity) {}

AudioOutput::~AudioOutput() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

std::array<std::uint8_t, AudioOutput::kWavHeaderBytes> AudioOutput::wavHeader(
    std::uint32_t dataSize) {
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLittleEndian(&h[16], 16, 4);      // format chunk size
    putLittleEndian(&h[20], 1, 2);       // PCM
    putLittleEndian(&h[22], 2, 2);       // channels
    putLittleEndian(&h[24], 44100, 4);   // frames per second
    putLittleEndian(&h[28], 176400, 4);  // bytes per second: 44,100 frames of 4 bytes
    putLittleEndian(&h[32], 4, 2);       // bytes per frame
    putLittleEndian(&h[34], 16, 2);      // bits per sample
    std::memcpy(&h[36], "data", 4);
    putLittleEndian(&h[4], dataSize + 36u, 4);  // 32-bit arithmetic, as the field is
    putLittleEndian(&h[40], dataSize, 4);
    return h;
}

std::int16_t AudioOutput::toPcm16(float sample) {
    // Comparisons with a NaN are false, so a NaN passes the clamp unchanged.
    float clamped = sample;
    if (sample < -1.0f) {
        clamped = -1.0f;
    } else if (sample > 1.0f) {
        clamped = 1.0f;
    }
    const double scaled = static_cast<double>(clamped) * kFullScale;
    // Converting a NaN to an integer is undefined; it is written as silence.
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

bool AudioOutput::open() {
    const bool ok = wavMode ? openFile() : openDevice();
    if (ok) {
        open_ = true;
    }
    return ok;
}

bool AudioOutput::openDevice() {
    // calloc hands out zeroed pages lazily: the device plays silence wherever no block went,
    // and the 212 MB cost memory only where the song reaches.
    buffer.reset(static_cast<float*>(std::calloc(bufferCapacity, sizeof(float))));
    if (!buffer) {
        throw std::bad_alloc();
    }
    writePosition = 0;
    progress.framesReady.store(0, std::memory_order_release);
    progress.finished.store(false, std::memory_order_release);
    playing = false;

    std::string reason;
    deviceOpen = device.open(DeviceFormat{kChannels, 44100}, reason);
    if (!deviceOpen) {
        errors << "vorn: no audio device, playing nothing: " << reason << '\n' << std::flush;
        return true;
    }
    device.prepare(buffer.get(), bufferCapacity / kChannels, progress);
    return true;
}

bool AudioOutput::openFile() {
    fileFailed = false;
    file = std::fopen(wavPath.c_str(), "wb");
    if (file == nullptr) {
        reportFileError("cannot create", errno);
        return false;
    }
    wavBytesWritten = 0;
    const auto header = wavHeader(wavDataSize);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        reportFileError("cannot write", errno);
        std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

bool AudioOutput::write(const float* block, std::uint32_t byteCount) {
    const std::uint32_t count = byteCount / 4;
    if (wavMode) {
        return writeFile(block, count);
    }
    writeDevice(block, count);
    return true;
}

void AudioOutput::writeDevice(const float* block, std::uint32_t count) {
    const std::uint64_t end = writePosition + count;
    // Whatever would land beyond the buffer is dropped; the position still counts it.
    if (writePosition < bufferCapacity) {
        const std::uint64_t stop = std::min<std::uint64_t>(end, bufferCapacity);
        std::copy(block, block + (stop - writePosition), buffer.get() + writePosition);
        progress.framesReady.store(static_cast<std::uint32_t>(stop / kChannels),
                                   std::memory_order_release);
    }
    writePosition = end;
}

bool AudioOutput::writeFile(const float* block, std::uint32_t count) {
    if (file == nullptr) {
        return false;
    }
    // Grows only on the first block; later ticks reuse it.
    if (pcmBytes.size() < std::size_t{count} * 2) {
        pcmBytes.resize(std::size_t{count} * 2);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(toPcm16(block[i]));
        pcmBytes[2 * i] = static_cast<std::uint8_t>(value);  // low byte first
        pcmBytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    const std::size_t bytes = std::size_t{count} * 2;
    if (std::fwrite(pcmBytes.data(), 1, bytes, file) != bytes) {
        reportFileError("cannot write", errno);
        return false;
    }
    wavBytesWritten += bytes;
    return true;
}

void AudioOutput::startPlayback() {
    if (wavMode || !open_ || !deviceOpen || playing) {
        return;
    }
    std::string reason;
    playing = device.submit(reason);
    if (!playing) {
        errors << "vorn: cannot start audio playback, playing nothing: " << reason << '\n'
               << std::flush;
    }
}

bool AudioOutput::finish() {
    if (!wavMode) {
        progress.finished.store(true, std::memory_order_release);
        return true;
    }
    if (file == nullptr) {
        return true;
    }
    auto header = wavHeader(wavDataSize);
    putSizes(header.data(), wavBytesWritten);
    // Only the two size fields change; rewriting all 44 bytes keeps it to one call.
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
        std::fseek(file, 0, SEEK_END) != 0 || std::fflush(file) != 0) {
        reportFileError("cannot write", errno);
        return false;
    }
    return true;
}

bool AudioOutput::close() {
    if (!open_) {
        return true;
    }
    open_ = false;
    if (wavMode) {
        std::FILE* closing = file;
        file = nullptr;
        if (closing != nullptr && std::fclose(closing) != 0) {
            reportFileError("cannot finish", errno);
        }
        return !fileFailed;
    }
    if (deviceOpen) {
        // Stopped before the buffer goes, so the device never reads freed memory.
        device.stop();
        device.release();
        device.close();
        deviceOpen = false;
    }
    playing = false;
    writePosition = 0;
    progress.framesReady.store(0, std::memory_order_release);
    progress.finished.store(false, std::memory_order_release);
    buffer.reset();
    return true;
}

void AudioOutput::reportFileError(const char* action, int error) {
    // The first failure is the one worth a line; closing a failed file fails again.
    if (fileFailed) {
        return;
    }
    fileFailed = true;
    errors << "vorn: " << action << ' ' << wavPath << ": "
           << (error != 0 ? std::strerror(error) : "unknown error") << '\n'
           << std::flush;
}

}  // namespace Vorn
