#include "player/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/descriptor_stream.h"
#include "platform/interrupt_signals.h"
#include "platform/pending_file.h"
#include "platform/platform_files.h"
#include "platform/quoted_name.h"
#include "player/midi_file.h"
#include "player/song_info.h"
#include "render/score.h"
#include "song/track_roles.h"

namespace Vorn {

// The build passes the project's version to this file alone.
const std::string_view kVersion = VORN_VERSION;

namespace {

void reportFileError(std::ostream& errors, const char* action, const std::string& path, int error) {
    errors << "vorn: " << action << ' ' << quotedName(path) << ": " << std::strerror(error) << '\n'
           << std::flush;
}

// Sends the bytes to a stream as they are: standard output, a device, a named pipe. False when
// it failed, with errno as the last write left it.
bool send(const std::vector<std::uint8_t>& bytes, std::ostream& stream) {
    errno = 0;
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    stream.flush();
    return static_cast<bool>(stream);
}

// Writes the bytes as a file does -wav's: beside the file a link names, under a temporary name
// that takes the name only once every byte is on disk, so that a failure (a full disk, a file
// size limit) or a signal leaves the older file as it was. Returns the exit status.
int writeFile(const std::vector<std::uint8_t>& bytes, const std::string& path,
              std::ostream& errors) {
    // A file size limit fails the write instead of ending the process; a signal is answered
    // once the file is placed or removed.
    const InterruptSignals signals;
    Platform::Destination destination;
    PendingFile file;
    int error = Platform::findDestination(path, destination);
    if (error == 0) {
        error = file.create(destination);
    }
    if (error != 0) {
        reportFileError(errors, "cannot create", path, error);
        return 1;
    }
    std::uint64_t written = 0;
    error = file.writeAll(bytes.data(), bytes.size(), written);
    if (error == 0) {
        // Some file systems report a failed write only when the file is closed.
        error = file.close();
    }
    if (error == 0 && signals.caught() != 0) {
        file.discard();
        errors << "vorn: interrupted by " << InterruptSignals::name(signals.caught())
               << "; nothing was saved\n"
               << std::flush;
        return InterruptSignals::exitStatus(signals.caught());
    }
    if (error == 0) {
        error = file.place();
    }
    if (error != 0) {
        file.discard();
        reportFileError(errors, "cannot write", path, error);
        return 1;
    }
    return 0;
}

// Writes the bytes to a file, or to out when the path is "-", which may not be a terminal, nor
// may the file. Returns the exit status, after one line on errors when it is not 0.
int writeBytes(const std::vector<std::uint8_t>& bytes, const std::string& path, std::ostream& out,
               std::ostream& errors, bool outputOnTerminal) {
    if (path == kStandardStreamPath) {
        if (outputOnTerminal) {
            errors << "vorn: not writing the MIDI file to a terminal: redirect standard output or "
                      "name a FILE\n"
                   << std::flush;
            return 1;
        }
        if (!send(bytes, out)) {
            errors << "vorn: cannot write the MIDI file to standard output\n" << std::flush;
            return 1;
        }
        return 0;
    }
    // A device or a named pipe is written into as it stands: a file made beside it could not
    // take its place, and must not.
    if (std::optional<DeviceFile> device = openDeviceFile(path)) {
        if (device->stream == nullptr) {
            errors << "vorn: cannot write " << quotedName(path) << ": "
                   << device->refusal("the MIDI file") << '\n'
                   << std::flush;
            return 1;
        }
        if (!send(bytes, *device->stream)) {
            reportFileError(errors, "cannot write", path, errno != 0 ? errno : EIO);
            return 1;
        }
        return 0;
    }
    return writeFile(bytes, path, errors);
}

int exportMidi(const std::string& path,
               const std::function<std::span<const std::uint8_t>()>& scoreBytes, std::ostream& out,
               std::ostream& errors, bool outputOnTerminal) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = midiFileBytes(loadScore(scoreBytes()), trackRoles());
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot write the score as MIDI: " << e.what() << '\n' << std::flush;
        return 1;
    }
    return writeBytes(bytes, path, out, errors, outputOnTerminal);
}

int printInfo(const SongHooks& song, bool json, std::ostream& out, std::ostream& errors) {
    Score score;
    try {
        score = loadScore(song.scoreBytes());
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return 1;
    }
    const SongInfo info = songInfo(score, song.title, song.artist, song.roles, song.sections);
    out << (json ? songInfoJson(info) : songInfoText(info)) << std::flush;
    if (!out) {
        errors << "vorn: cannot write the song's details to standard output\n" << std::flush;
        return 1;
    }
    return 0;
}

}  // namespace

int runCommand(const CommandLine& commandLine, const SongHooks& song, std::ostream& out,
               std::ostream& errors, bool outputOnTerminal) {
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            out << kUsage << std::flush;
            return 0;
        case CommandLine::Action::Version:
            out << "vorn " << kVersion << '\n' << std::flush;
            return 0;
        case CommandLine::Action::ExportMidi:
            return exportMidi(commandLine.midiPath, song.scoreBytes, out, errors, outputOnTerminal);
        case CommandLine::Action::Info:
            return printInfo(song, commandLine.json, out, errors);
        case CommandLine::Action::Invalid:
            errors << "vorn: " << commandLine.problem << "; see vorn --help\n" << std::flush;
            return kUsageStatus;
        case CommandLine::Action::Play:
        case CommandLine::Action::Render:
        case CommandLine::Action::Stems:
        case CommandLine::Action::ListDevices:
            break;  // the player's own work: it has the device
    }
    return 0;
}

}  // namespace Vorn
