#include "player/descriptor_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vorn {

DescriptorStream::DescriptorStream(int descriptor) : std::ostream(nullptr), buffer(descriptor) {
    rdbuf(&buffer);
}

DescriptorStream::~DescriptorStream() {
    flush();
}

// Above the standard three, so that the copy can never stand in for one of them.
DescriptorStream::Buffer::Buffer(int original) : descriptor(::fcntl(original, F_DUPFD_CLOEXEC, 3)) {
    setp(bytes.data(), bytes.data() + bytes.size());
}

DescriptorStream::Buffer::~Buffer() {
    drain();
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorStream::Buffer::sync() {
    return drain() ? 0 : -1;
}

bool DescriptorStream::Buffer::drain() {
    const char* next = pbase();
    const char* end = pptr();
    bool ok = descriptor >= 0 || next == end;
    if (descriptor < 0) {
        errno = EBADF;
    }
    while (ok && next < end) {
        const ssize_t written = ::write(descriptor, next, static_cast<std::size_t>(end - next));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        next += ok ? written : 0;
    }
    // What could not be written is dropped: a line is not retried after it failed.
    setp(bytes.data(), bytes.data() + bytes.size());
    return ok;
}

std::optional<DeviceFile> openDeviceFile(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode) ||
        S_ISDIR(existing.st_mode)) {
        return std::nullopt;
    }
    DeviceFile file;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        file.error = errno;
        return file;
    }
    file.terminal = ::isatty(descriptor) == 1;
    if (!file.terminal) {
        file.stream = std::make_unique<DescriptorStream>(descriptor);  // writes to a copy
    }
    ::close(descriptor);
    return file;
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

}  // namespace Vorn
