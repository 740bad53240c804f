// An output stream on a copy of a file descriptor, written through at every flush. The player
// writes its error lines through one on standard error: the copy still reaches the terminal
// while the audio libraries' own writes to standard error are sent nowhere.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace Vorn {

class DescriptorStream : public std::ostream {
public:
    // Writes to a copy of descriptor taken now; when there is none to copy (the descriptor is
    // closed), every flush fails.
    explicit DescriptorStream(int descriptor);
    ~DescriptorStream() override;
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(int descriptor);
        ~Buffer() override;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool drain();
        int descriptor = -1;
        std::array<char, 512> bytes{};
    };
    Buffer buffer;
};

// An existing file that is neither a regular file nor a folder, such as /dev/null or a named
// pipe, opened for writing: the song is written into it as it stands, since a file made beside
// it could not take its place, and must not.
struct DeviceFile {
    std::unique_ptr<DescriptorStream> stream;  // null when it is not to be written
    int error = 0;                             // why it could not be opened
    bool terminal = false;                     // a screen, where binary data does not belong

    // Why it is not written, for messages: "not writing the WAV to a terminal" for what (here
    // "the WAV"), or what the system said.
    std::string refusal(std::string_view what) const;
};
// Nothing when path, its links followed, names no such file: none at all, a regular file, a
// folder (see Platform::findDestination).
std::optional<DeviceFile> openDeviceFile(const std::string& path);

}  // namespace Vorn
