// The player's file calls on Windows, through the C runtime's descriptors. Every file is opened
// in binary mode (the runtime's default text mode would turn each byte 10 of a WAV file into two
// bytes) and not inherited by programs the run starts.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/platform_files.h"

namespace Vorn::Platform {

namespace {

constexpr int kWriteAccess = 2;  // the mode argument of _access that asks for writing

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

}  // namespace

PathKind pathKind(const std::string& path) {
    struct _stat64 existing {};
    if (::_stat64(path.c_str(), &existing) != 0) {
        return PathKind::Missing;
    }
    if ((existing.st_mode & _S_IFMT) == _S_IFREG) {
        return PathKind::Regular;
    }
    return (existing.st_mode & _S_IFMT) == _S_IFDIR ? PathKind::Folder : PathKind::Other;
}

// Links are left to the system, which follows them when the file is opened.
int findDestination(const std::string& path, Destination& destination) {
    destination = {.path = path, .kind = pathKind(path), .mode = 0};
    return 0;
}

int writableError(const std::string& path) {
    return ::_access(path.c_str(), kWriteAccess) == 0 ? 0 : errno;
}

int duplicateDescriptor(int descriptor) {
    return ::_dup(descriptor);
}

int openExisting(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int createExclusive(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

// A console, and nothing else: the runtime's _isatty also says yes for the NUL device.
bool isTerminal(int descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

long writeSome(int descriptor, const void* bytes, std::size_t count) {
    // The runtime takes a count of at most INT_MAX; the caller writes the rest next time.
    const auto part = static_cast<unsigned>(count < INT_MAX ? count : INT_MAX);
    return ::_write(descriptor, bytes, part);
}

int writeAt(int descriptor, const void* bytes, std::size_t count, std::uint64_t offset) {
    const __int64 current = ::_telli64(descriptor);
    if (current < 0 || ::_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
        return errno;
    }
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const long written = writeSome(descriptor, next, count);
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    // As a positioned write, it leaves the file position where it was.
    return ::_lseeki64(descriptor, current, SEEK_SET) < 0 ? errno : 0;
}

int truncate(int descriptor, std::uint64_t size) {
    return ::_chsize_s(descriptor, static_cast<__int64>(size));
}

int closeDescriptor(int descriptor) {
    return ::_close(descriptor) == 0 ? 0 : errno;
}

// The runtime's rename refuses a name that is taken; the system call replaces it.
int replaceFile(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        return errnoOf(::GetLastError());
    }
    return 0;
}

// Without MOVEFILE_REPLACE_EXISTING the system refuses a name that is taken.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), 0) == 0) {
        return errnoOf(::GetLastError());
    }
    return 0;
}

// The runtime's permission bits say only whether a file may be written; a file that may not is
// never replaced.
int setMode(int /*descriptor*/, unsigned /*mode*/) {
    return 0;
}

void removeFile(const std::string& path) {
    ::_unlink(path.c_str());
}

long processId() {
    return static_cast<long>(::_getpid());
}

// The runtime keeps descriptors 0 to 2 for the standard streams even when the program has none
// (their handles are then invalid and writes to them fail), so no file opened later takes their
// number: there is nothing to hold.
void holdClosedStandardDescriptors() {}

}  // namespace Vorn::Platform
