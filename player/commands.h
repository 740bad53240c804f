// What the command line can ask for besides playing: the usage, the version, the song's
// details, and the score as a MIDI file. Each is done at once, before anything of the song is
// built, and nothing waits.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

#include "player/command_line.h"
#include "render/start_up.h"

namespace Vorn {

// The project's version, as --version prints it.
extern const std::string_view kVersion;

// Exit status of a command line that misuses an option, as shells' own tools have it.
inline constexpr int kUsageStatus = 2;

// Does what commandLine asks for when it renders nothing (not Play, Render or Stems); returns
// the exit status: 0, 1 after one line on errors when the MIDI file cannot be made or written
// (or would go to a terminal), 2 after one line when an option is misused, 128 + the signal when
// SIGINT, SIGTERM or SIGHUP came while the MIDI file was written. out is standard output (a
// terminal when outputOnTerminal): the usage, the version, the song's details, and the MIDI bytes
// when the file is "-". The MIDI file is written as the WAV file is: it takes its name only once
// complete. Of song only the score, its title and artist, roles and sections are read.
int runCommand(const CommandLine& commandLine, const SongHooks& song, std::ostream& out,
               std::ostream& errors, bool outputOnTerminal = false);

}  // namespace Vorn
