#include "player/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/platform_files.h"
#include "player/midi_file.h"
#include "player/song_info.h"
#include "render/score.h"
#include "song/track_roles.h"

namespace Vorn {

// The build passes the project's version to this file alone.
const std::string_view kVersion = VORN_VERSION;

namespace {

// Exit status of a command line that misuses an option, as shells' own tools have it.
constexpr int kUsageStatus = 2;

void reportFileError(std::ostream& errors, const char* action, const std::string& path, int error) {
    errors << "vorn: " << action << ' ' << path << ": " << std::strerror(error) << '\n'
           << std::flush;
}

// Writes the bytes to a file, or to out when the path is "-". False after one line on errors.
bool writeBytes(const std::vector<std::uint8_t>& bytes, const std::string& path, std::ostream& out,
                std::ostream& errors) {
    if (path == kStandardStreamPath) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            errors << "vorn: cannot write the MIDI file to standard output\n" << std::flush;
            return false;
        }
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        // Windows' runtime says "Permission denied" for a folder; the user is told what it is.
        const int error = errno;
        const bool folder = Platform::pathKind(path) == Platform::PathKind::Folder;
        reportFileError(errors, "cannot create", path, folder ? EISDIR : error);
        return false;
    }
    // A full disk may only show when the buffer is flushed at close.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reportFileError(errors, "cannot write", path, written ? errno : writeError);
        return false;
    }
    return true;
}

int exportMidi(const std::string& path,
               const std::function<std::span<const std::uint8_t>()>& scoreBytes, std::ostream& out,
               std::ostream& errors) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = midiFileBytes(loadScore(scoreBytes()), trackRoles());
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot write the score as MIDI: " << e.what() << '\n' << std::flush;
        return 1;
    }
    return writeBytes(bytes, path, out, errors) ? 0 : 1;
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
               std::ostream& errors) {
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            out << kUsage << std::flush;
            return 0;
        case CommandLine::Action::Version:
            out << "vorn " << kVersion << '\n' << std::flush;
            return 0;
        case CommandLine::Action::ExportMidi:
            return exportMidi(commandLine.midiPath, song.scoreBytes, out, errors);
        case CommandLine::Action::Info:
            return printInfo(song, commandLine.json, out, errors);
        case CommandLine::Action::Invalid:
            errors << "vorn: " << commandLine.problem << "; see vorn --help\n" << std::flush;
            return kUsageStatus;
        case CommandLine::Action::Play:
        case CommandLine::Action::Render:
        case CommandLine::Action::Stems:
            break;  // the player's own work
    }
    return 0;
}

}  // namespace Vorn
