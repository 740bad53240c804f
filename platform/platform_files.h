// platform/: the system calls the program makes, behind small units of its own: files, names,
// signals, streams, the clock, waits and thread stacks. Includes base/ only.
//
// The few file and descriptor calls the player makes that differ between POSIX systems and
// Windows: one implementation for each, chosen by the build. Errors come back as errno values,
// as the C library reports them on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorn::Platform {

constexpr int kStandardError = 2;  // the C library's descriptor of standard error everywhere

enum class PathKind { Missing, Regular, Folder, Other };
// What the path names now, following symbolic links; Other for a device, a named pipe and the
// like.
PathKind pathKind(const std::string& path);

// Where a file given by path is written: path with every symbolic link of its last part
// followed, so that a link keeps pointing where it did and its target gets the file.
struct Destination {
    std::string path;
    // Missing, Regular or Folder as found there; Other for what is written into as it stands
    // (a device, a named pipe), also when the link is one of the system's own that names an
    // open file rather than a path (a process's descriptors).
    PathKind kind = PathKind::Missing;
    // The permission bits of the file found there (Regular), which its replacement keeps.
    unsigned mode = 0;
};
// 0, or the errno that stops following the links (ELOOP, a link that cannot be read).
int findDestination(const std::string& path, Destination& destination);

// 0 when the existing file at path may be written; otherwise the errno that says why not.
int writableError(const std::string& path);

// A copy of descriptor above the standard three, not inherited by programs the run starts; -1
// when descriptor is closed.
int duplicateDescriptor(int descriptor);

// Opens an existing file for writing, bytes as they are; -1 with errno set on failure.
int openExisting(const std::string& path);

// Creates a new file for writing, bytes as they are; -1 with errno set, EEXIST when the name is
// taken.
int createExclusive(const std::string& path);

bool isTerminal(int descriptor);

// One write: the bytes the system took, or -1 with errno set.
long writeSome(int descriptor, const void* bytes, std::size_t count);

// Writes count bytes at offset; 0 or the errno that stopped it.
int writeAt(int descriptor, const void* bytes, std::size_t count, std::uint64_t offset);

// Cuts the file to size bytes; 0 or the errno.
int truncate(int descriptor, std::uint64_t size);

// 0 or the errno; some file systems report a failed write only here.
int closeDescriptor(int descriptor);

// Gives the file at from the name to, replacing a file of that name; 0 or the errno.
int replaceFile(const std::string& from, const std::string& to);

// Gives the file at from the name to only while nothing has that name: 0, EEXIST when something
// has it (nothing then changes), or another errno.
int renameNoReplace(const std::string& from, const std::string& to);

// Gives the open file the permission bits mode; 0 or the errno. Nothing where files have none.
int setMode(int descriptor, unsigned mode);

void removeFile(const std::string& path);

// This process's number, to make names that another run at the same time does not take.
long processId();

// Standard input, output and error that are closed when the program starts are held open on a
// descriptor that refuses writes, so that no file opened later takes their number: output
// meant for the console then fails, and is reported, instead of landing in that file.
void holdClosedStandardDescriptors();

}  // namespace Vorn::Platform
