/*
 * Provides an ostream that writes through its own 512-byte buffer to a private copy of a
 * descriptor, and the opening of device files for writing. The nested Buffer owns the copy:
 * overflow and sync drain the buffer with repeated writes, and its destructor drains once more and
 * closes the copy. openDeviceFile accepts only paths that findDestination classes as Other, and
 * builds a stream on them unless they are a terminal, recording errno when opening fails.
 */
#include "platform/descriptor_stream.h"

#include <cerrno>
#include <cstring>

#include "platform/platform_files.h"

namespace Vorn {

// The base is built before the member buffer, so it starts with no buffer and is pointed at the
// member once that exists.
DescriptorStream::DescriptorStream(int descriptor) : std::ostream(nullptr), buffer(descriptor) {
    rdbuf(&buffer);
}

// Flushes while the stream is whole; the buffer's own destructor drains again afterwards.
DescriptorStream::~DescriptorStream() {
    flush();
}

// Above the standard three, so that the copy can never stand in for one of them.
DescriptorStream::Buffer::Buffer(int original)
    : descriptor(Platform::duplicateDescriptor(original)) {
    // The whole array is the put area; overflow runs each time it fills.
    setp(bytes.data(), bytes.data() + bytes.size());
}

DescriptorStream::Buffer::~Buffer() {
    drain();
    if (descriptor >= 0) {
        Platform::closeDescriptor(descriptor);
    }
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    // drain has just emptied the area, so there is room for c; eof only drains, as a flush would.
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
    // Having no descriptor is a failure only when bytes are waiting; errno is set to EBADF either
    // way.
    bool ok = descriptor >= 0 || next == end;
    if (descriptor < 0) {
        errno = EBADF;
    }
    while (ok && next < end) {
        const long written =
            Platform::writeSome(descriptor, next, static_cast<std::size_t>(end - next));
        // Interrupted writes are retried; a write of 0 bytes counts as a failure and ends the
        // loop.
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

std::string DeviceFile::refusal(std::string_view what) const {
    if (terminal) {
        return "not writing " + std::string(what) + " to a terminal";
    }
    // Uses the errno saved when opening failed.
    return std::strerror(error);
}

std::optional<DeviceFile> openDeviceFile(const std::string& path) {
    Platform::Destination destination;
    if (Platform::findDestination(path, destination) != 0 ||
        destination.kind != Platform::PathKind::Other) {
        return std::nullopt;
    }
    DeviceFile file;
    // This descriptor is closed once the stream has taken its own copy, so the stream holds only
    // the copy.
    const int descriptor = Platform::openExisting(path);
    if (descriptor < 0) {
        file.error = errno;
        return file;
    }
    file.terminal = Platform::isTerminal(descriptor);
    if (!file.terminal) {
        file.stream = std::make_unique<DescriptorStream>(descriptor);  // writes to a copy
    }
    Platform::closeDescriptor(descriptor);
    return file;
}

}  // namespace Vorn
