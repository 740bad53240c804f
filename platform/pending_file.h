// A file written under a temporary name beside the file it is to become, which takes that name
// only when its writer says so: whatever stops the run, the name never shows a file half
// written, and a file that was never placed is removed. A file that is not complete may take the
// name only where nothing has it; beside a file that is there it takes a name of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform_files.h"

namespace Vorn {

class PendingFile {
public:
    PendingFile() = default;
    // Removes the temporary file unless it was placed.
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file beside the destination, which is to be made or replaced (a
    // missing or regular file, see Platform::findDestination), with the permission bits of the
    // file it replaces. 0 or the errno: EISDIR for a folder, EACCES for a file that may not be
    // written, EINVAL for anything else (a device is written into, never replaced).
    int create(const Platform::Destination& destination);

    int descriptor() const { return descriptor_; }
    // The file this one is to become.
    const std::string& destination() const { return destinationPath; }
    const std::string& temporaryPath() const { return temporary; }

    // Writes all count bytes, adding what the system took to written; 0 or the errno that
    // stopped it.
    int writeAll(const void* bytes, std::size_t count, std::uint64_t& written);
    // Closes the temporary file: 0 or the errno, since some file systems report a failed write
    // only here.
    int close();
    // Gives the closed file the destination's name, replacing what has it. 0 or the errno; the
    // temporary file is then removed.
    int place();
    // Gives the closed file the destination's name when nothing has it, else a name of its own
    // beside it (see partialName) that nothing has either. 0 or the errno; the temporary file is
    // then removed. placedName tells which name it took.
    int placeBeside();
    const std::string& placedName() const { return placed; }
    // Places a closed file that holds less than it should, as placeBeside does, and says what
    // became of it, for the end of a message that told why it is short. name is the file as the
    // user named it (quoted here) and held what the file holds ("the first 1.00 s"): "song.wav
    // is partial: it holds " and held; "the older song.wav is kept, and song.partial.wav is
    // partial: it holds ..."; "song.wav was not saved: " and the reason when it could not be
    // placed. After a failure, which the message named the file for, "the file is partial: ..."
    // and "nothing was saved". A file that error (the errno of an earlier step) already stopped
    // is not placed.
    std::string placeShort(const std::string& name, std::string_view held, bool failure,
                           int error = 0);
    // Closes and removes the temporary file.
    void discard();

    // A name beside path for a file that is not what path should be: "song.partial.wav" for
    // "song.wav", "song.partial" for "song", "song.partial-2.wav" for the second (number 2).
    // Every name is kept within what a folder can hold, its start shortened where it must be.
    static std::string partialName(const std::string& path, int number = 1);
    // The temporary name beside path for the process 1234: "song.wav.1234.part", and
    // "song.wav.1234-2.part" at attempt 2; shortened as partialName is.
    static std::string temporaryName(const std::string& path, long processId, int attempt);

private:
    // After an attempt to place the file under name: the name it took, or, on error, nothing.
    int settle(int error, const std::string& name);

    std::string destinationPath;
    std::string temporary;  // empty when there is nothing to remove
    std::string placed;
    int descriptor_ = -1;
};

}  // namespace Vorn
