#include "platform/pending_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/quoted_name.h"

namespace Vorn {

namespace {

// The longest name a folder holds on the file systems people use (bytes on Linux, UTF-16 units
// on Windows, where this is the safe side for names in Latin letters).
constexpr std::size_t kLongestName = 255;
// Attempts at a free temporary or partial name before giving up.
constexpr int kMostAttempts = 100;

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// The folder part of path, with its separator, and the name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The first bytes of name, at most length of them, not cutting a UTF-8 character in two.
std::string cut(const std::string& name, std::size_t length) {
    if (name.size() <= length) {
        return name;
    }
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0u) == 0x80u) {
        --length;
    }
    return name.substr(0, length);
}

}  // namespace

PendingFile::~PendingFile() {
    discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destinationPath(std::move(other.destinationPath)),
      temporary(std::exchange(other.temporary, {})),
      placed(std::move(other.placed)),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        destinationPath = std::move(other.destinationPath);
        temporary = std::exchange(other.temporary, {});
        placed = std::move(other.placed);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

std::string PendingFile::partialName(const std::string& path, int number) {
    auto [folder, name] = splitPath(path);
    // The extension stays last, so the file still opens as what it is.
    const std::size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? name.substr(0, dot) : name;
    const std::string ending = (number > 1 ? ".partial-" + std::to_string(number) : ".partial") +
                               (extension ? name.substr(dot) : "");
    return folder + cut(stem, kLongestName - std::min(ending.size(), kLongestName)) + ending;
}

std::string PendingFile::temporaryName(const std::string& path, long processId, int attempt) {
    auto [folder, name] = splitPath(path);
    const std::string ending = "." + std::to_string(processId) +
                               (attempt > 0 ? "-" + std::to_string(attempt) : "") + ".part";
    return folder + cut(name, kLongestName - ending.size()) + ending;
}

int PendingFile::create(const Platform::Destination& destination) {
    discard();
    placed.clear();
    destinationPath = destination.path;
    // What would stop the file from taking the name is told now, not once it is written: the
    // rename would fail on a folder, or replace a file that may not be written to.
    if (destination.kind == Platform::PathKind::Folder) {
        return EISDIR;
    }
    // A device or a named pipe is written into as it stands, never replaced: not here.
    if (destination.kind == Platform::PathKind::Other) {
        return EINVAL;
    }
    if (destination.kind == Platform::PathKind::Regular) {
        if (const int error = Platform::writableError(destination.path); error != 0) {
            return error;
        }
    }
    // Beside the destination, so that the rename stays within one file system. Exclusive
    // creation: a second run in the same folder gets a file of its own.
    std::string base = destination.path;
    bool shortName = false;
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        temporary = temporaryName(base, Platform::processId(), attempt);
        descriptor_ = Platform::createExclusive(temporary);
        if (descriptor_ >= 0) {
            break;
        }
        const int error = errno;
        temporary.clear();
        // A file system that holds shorter names than most: the shortest name that says whose
        // file it is.
        if (error == ENAMETOOLONG && !shortName) {
            shortName = true;
            base = splitPath(destination.path).first + "vorn";
            attempt = -1;
            continue;
        }
        if (error != EEXIST || attempt >= kMostAttempts) {
            return error;
        }
    }
    if (destination.kind == Platform::PathKind::Regular) {
        // Where the bits cannot be set the file keeps those of a new file: nothing is lost.
        Platform::setMode(descriptor_, destination.mode);
    }
    return 0;
}

int PendingFile::writeAll(const void* bytes, std::size_t count, std::uint64_t& written) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const long result = Platform::writeSome(descriptor_, next, count);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (result == 0) {
            return EIO;
        }
        next += result;
        count -= static_cast<std::size_t>(result);
        written += static_cast<std::uint64_t>(result);
    }
    return 0;
}

int PendingFile::close() {
    if (descriptor_ < 0) {
        return 0;
    }
    return Platform::closeDescriptor(std::exchange(descriptor_, -1));
}

int PendingFile::place() {
    int error = close();
    if (error == 0) {
        error = Platform::replaceFile(temporary, destinationPath);
    }
    return settle(error, destinationPath);
}

int PendingFile::placeBeside() {
    int error = close();
    std::string name = destinationPath;
    for (int number = 1; error == 0; ++number) {
        error = Platform::renameNoReplace(temporary, name);
        if (error != EEXIST || number > kMostAttempts) {
            break;
        }
        name = partialName(destinationPath, number);
        error = 0;
    }
    return settle(error, name);
}

std::string PendingFile::placeShort(const std::string& name, std::string_view held, bool failure,
                                    int error) {
    const int placing = error != 0 ? error : placeBeside();
    if (placing != 0) {
        discard();
        return failure ? std::string("nothing was saved")
                       : quotedName(name) + " was not saved: " + std::strerror(placing);
    }
    const std::string partial = " is partial: it holds " + std::string(held);
    if (placed != destinationPath) {
        // An older file has the name: it stays, and the partial one is beside it.
        return "the older " + quotedName(name) + " is kept, and " + quotedName(placed) + partial;
    }
    return (failure ? std::string("the file") : quotedName(name)) + partial;
}

int PendingFile::settle(int error, const std::string& name) {
    if (error != 0) {
        discard();
        return error;
    }
    placed = name;
    temporary.clear();
    return 0;
}

void PendingFile::discard() {
    if (descriptor_ >= 0) {
        Platform::closeDescriptor(std::exchange(descriptor_, -1));
    }
    if (!temporary.empty()) {
        Platform::removeFile(std::exchange(temporary, {}));
    }
}

}  // namespace Vorn
