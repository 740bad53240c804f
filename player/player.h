// player/: the program: command line, commands, the output stage's front door, and the run,
// which wires render/, output/ and console/ together. May include every folder.
//
// The whole run: start-up in a fixed order, the tick loop that dispatches score events and
// renders one block per tick, and the end, which waits until 165 s after rendering began; or,
// asked for, the song or each of its tracks rendered into files as fast as it goes, with no wait.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "base/constants.h"
#include "console/terminal.h"
#include "platform/clock.h"
#include "player/audio_output.h"
#include "render/start_up.h"

namespace Vorn {

inline constexpr std::string_view kBanner =
    "Vorn software synthesizer\n  by Qorvid / QMZ\n\nNow playing: Ostrelle\n";
inline constexpr std::string_view kEndMessage = "> Done rendering, going to sleep.\n";
// The run ends this long after rendering began, so the device can play out the song.
inline constexpr std::uint32_t kRunMilliseconds = 165'000;
// While -wav renders, its header declares the whole run until the true sizes are known: 165 s,
// 29,106,000 bytes of 16-bit stereo.
inline constexpr std::uint64_t kRunWavFrames = std::uint64_t{kRunMilliseconds} / 1000 * kSampleRate;
static_assert(kRunMilliseconds % 1000 == 0);
// The device may start once the blocks of ticks 0 to 4 are in its buffer.
inline constexpr std::uint32_t kStartPlaybackTick = 4;
// While the device plays, the final wait looks at it this often: a lost device is told within
// a tenth of a second of being noticed.
inline constexpr std::uint32_t kWatchMilliseconds = 100;

// arguments excludes the program name (see command_line.h). terminal is the console's terminal,
// if any: the status line and the keys. Returns the exit status: 0, also when q ended the run;
// 1 after a message on errors when the score cannot be loaded, a file cannot be written, the
// output fails (the audio buffer cannot be allocated, the device is lost) or the console cannot
// be written; 2 when an option is misused; 128 + the signal when SIGINT, SIGTERM or SIGHUP
// stopped the rendering of a file, or ended a run on a terminal.
int runPlayer(std::span<const std::string_view> arguments, Clock& clock, AudioOutput& output,
              std::ostream& out, std::ostream& errors, Terminal& terminal,
              const SongHooks& song = SongHooks::builtIn());

}  // namespace Vorn
