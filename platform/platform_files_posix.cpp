// The player's file calls on a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform_files.h"

namespace Vorn::Platform {

PathKind pathKind(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        return PathKind::Missing;
    }
    if (S_ISREG(existing.st_mode)) {
        return PathKind::Regular;
    }
    return S_ISDIR(existing.st_mode) ? PathKind::Folder : PathKind::Other;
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
