// The command line, read into the options of a run. Options are additions: with none of them
// the program plays on the device, or writes vorn_output.wav when the first argument is
// exactly "-wav", and an argument it does not know is ignored, as it always was.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Vorn {

struct CommandLine {
    enum class Action {
        Play,        // the song, on the device or into the WAV file
        Help,        // the usage text on stdout
        Version,     // the version on stdout
        ExportMidi,  // the score as a MIDI file, without rendering anything
        Invalid,     // a known option used wrongly: problem says how
    };

    Action action = Action::Play;
    // Only for Play: the first argument is exactly "-wav". The other actions never render, so
    // they ignore it.
    bool wavMode = false;
    std::string midiPath;  // for ExportMidi; "-" is standard output
    std::string problem;   // for Invalid: one line, without the program name
};

inline constexpr std::string_view kWavArgument = "-wav";
inline constexpr std::string_view kStandardStreamPath = "-";

inline constexpr std::string_view kUsage =
    "Usage: vorn [-wav]\n"
    "       vorn --midi FILE\n"
    "Plays the built-in song \"Ostrelle\" on the default audio device, waits until\n"
    "165 seconds after rendering began so that playback can finish, and exits.\n"
    "\n"
    "  -wav         write the song to vorn_output.wav in the current folder instead\n"
    "               (only as the first argument); the file is complete when\n"
    "               \"> Done rendering, going to sleep.\" prints, and Ctrl-C is safe\n"
    "               from then on\n"
    "  --midi FILE  write the score as a Standard MIDI File to FILE (\"-\" for\n"
    "               standard output) and exit at once\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Other arguments are ignored. See vorn(1) for more.\n";

// Reads the arguments that follow the program name. --help anywhere wins; then a misused
// option; then --version; then --midi (the last one given counts). An option that takes a
// value takes the next argument whatever it looks like, or the text after "=".
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

}  // namespace Vorn
