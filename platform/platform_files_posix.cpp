// The player's file calls on a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/platform_files.h"

namespace Vorn::Platform {

namespace {

// As the system's own path lookup allows before it gives up with ELOOP.
constexpr int kMostLinksFollowed = 40;

PathKind kindOf(const struct stat& found) {
    if (S_ISREG(found.st_mode)) {
        return PathKind::Regular;
    }
    return S_ISDIR(found.st_mode) ? PathKind::Folder : PathKind::Other;
}

// What the link at path says, or nothing with errno set.
bool readLink(const std::string& path, std::string& target) {
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            target.assign(text.data(), static_cast<std::size_t>(length));
            return true;
        }
        text.resize(text.size() * 2);  // it may have been cut short
    }
}

}  // namespace

PathKind pathKind(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        return PathKind::Missing;
    }
    return kindOf(existing);
}

int findDestination(const std::string& path, Destination& destination) {
    std::string at = path;
    struct stat found {};
    bool exists = false;
    for (int followed = 0;; ++followed) {
        exists = ::lstat(at.c_str(), &found) == 0;
        if (!exists || !S_ISLNK(found.st_mode)) {
            break;
        }
        if (followed == kMostLinksFollowed) {
            return ELOOP;
        }
        std::string target;
        if (!readLink(at, target)) {
            return errno;
        }
        // A relative target is read from the link's own folder.
        const std::size_t slash = at.rfind('/');
        at = target.starts_with('/') || slash == std::string::npos
                 ? target
                 : at.substr(0, slash + 1) + target;
    }
    destination = {.path = at,
                   .kind = exists ? kindOf(found) : PathKind::Missing,
                   .mode = exists ? static_cast<unsigned>(found.st_mode & 07777) : 0u};
    if (at == path) {
        return 0;
    }
    // The links under /proc name open files, not paths ("pipe:[1234]", a file since deleted):
    // what the system reaches through them must be what the name found is, or it is written
    // into as it stands.
    struct stat reached {};
    if (::stat(path.c_str(), &reached) == 0 &&
        (!exists || reached.st_dev != found.st_dev || reached.st_ino != found.st_ino)) {
        destination = {.path = path, .kind = PathKind::Other, .mode = 0};
    }
    return 0;
}

int writableError(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

int duplicateDescriptor(int descriptor) {
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

int openExisting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

int createExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool isTerminal(int descriptor) {
    return ::isatty(descriptor) == 1;
}

long writeSome(int descriptor, const void* bytes, std::size_t count) {
    return ::write(descriptor, bytes, count);
}

int writeAt(int descriptor, const void* bytes, std::size_t count, std::uint64_t offset) {
    errno = 0;
    if (::pwrite(descriptor, bytes, count, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(count)) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

int truncate(int descriptor, std::uint64_t size) {
    return ::ftruncate(descriptor, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int closeDescriptor(int descriptor) {
    return ::close(descriptor) == 0 ? 0 : errno;
}

int replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
#endif
    // Where the file system cannot do that: a second name fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    // Nor hard links (a FAT file system): a look first, which another program could race.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        return EEXIST;
    }
    return replaceFile(from, to);
}

int setMode(int descriptor, unsigned mode) {
    return ::fchmod(descriptor, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

long processId() {
    return static_cast<long>(::getpid());
}

void holdClosedStandardDescriptors() {
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            // Read-only: writes to it fail with "Bad file descriptor", as on the closed one.
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != standard) {
                ::dup2(held, standard);
                ::close(held);
            }
        }
    }
}

}  // namespace Vorn::Platform
