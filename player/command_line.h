// The command line, read into the options of a run. Options are additions: with none of them
// the program plays on the device, or writes vorn_output.wav when the first argument is
// exactly "-wav", and an argument it does not know is ignored, as it always was; one that looks
// like an option is named in a warning first, since it is most likely a mistyped one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn {

struct CommandLine {
    enum class Action {
        Play,         // the song, on the device or into the WAV file
        Render,       // the song into a WAV file of the user's, as fast as it renders
        Stems,        // each track alone into a folder of WAV files, as fast as they render
        Help,         // the usage text on stdout
        Version,      // the version on stdout
        ExportMidi,   // the score as a MIDI file, without rendering anything
        ListDevices,  // the audio device's outputs on stdout
        Info,         // the song's details on stdout, as text or JSON
        Invalid,      // a known option used wrongly: problem says how
    };

    Action action = Action::Play;
    // Only for Play: the first argument is exactly "-wav". The other actions choose their own
    // output, or none, so they ignore it.
    bool wavMode = false;
    // For Play, Render and Stems: messages and the status line are left out, errors still show.
    bool quiet = false;
    bool json = false;        // for Info: JSON for scripts instead of lines for people
    std::string renderPath;   // for Render; "-" is standard output
    std::string stemsFolder;  // for Stems
    std::string midiPath;     // for ExportMidi; "-" is standard output
    // For Play on the device: the output to play on, a name or a unique part of one; empty for
    // the default output.
    std::string deviceName;
    std::string problem;  // for Invalid: one line, without the program name
    // Words that start with "-" and are no option of ours, in order, for any action: each is
    // named in a warning and otherwise ignored. "-" alone is a word, not an option.
    std::vector<std::string> unknownOptions;
};

inline constexpr std::string_view kWavArgument = "-wav";
inline constexpr std::string_view kStandardStreamPath = "-";

inline constexpr std::string_view kUsage =
    "Usage: vorn [-wav] [-q] [--device NAME]\n"
    "       vorn -o FILE [-q]\n"
    "       vorn --stems DIR [-q]\n"
    "       vorn --midi FILE\n"
    "       vorn --list-devices\n"
    "       vorn --info [--json]\n"
    "Plays the built-in song \"Ostrelle\" on the default audio device, waits until\n"
    "165 seconds after rendering began so that playback can finish, and exits.\n"
    "On a terminal a status line shows the position, the section and the levels\n"
    "of what plays, and q ends the run at once; so does Ctrl-C.\n"
    "\n"
    "  -wav               write the song to vorn_output.wav in the current folder\n"
    "                     instead (only as the first argument); the file is complete\n"
    "                     when \"> Done rendering, going to sleep.\" prints, and q\n"
    "                     or Ctrl-C is safe from then on\n"
    "  -o, --render FILE  write the song to FILE as fast as it renders, and exit\n"
    "                     once it is complete: a 16-bit WAV (\"-\" for standard\n"
    "                     output), or by its extension FLAC (.flac, lossless),\n"
    "                     Ogg Vorbis (.ogg), Opus (.opus) or MP3 (.mp3)\n"
    "  --stems DIR        write each track alone into DIR as a 32-bit float WAV\n"
    "                     (00-kick.wav to 12-stab.wav), as fast as they render; the\n"
    "                     tracks add up to the song\n"
    "  -q, --quiet        print errors only: no banner, messages or status line\n"
    "  --device NAME      play on the audio output NAME, or the one whose name holds\n"
    "                     NAME, instead of the default; VORN_DEVICE in the\n"
    "                     environment does the same\n"
    "  --list-devices     list the audio outputs, one a line, the default marked *\n"
    "  --midi FILE        write the score as a Standard MIDI File to FILE (\"-\" for\n"
    "                     standard output) and exit at once\n"
    "  --info             print the song's title, length, tempo, tracks and\n"
    "                     sections and exit at once; with --json, as JSON\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Keys on a terminal while the song plays on the device (in the other modes\n"
    "only q):\n"
    "  space              pause or resume\n"
    "  left, right, h, l  10 seconds back or forward\n"
    "  j, k               1 second back or forward\n"
    "  -, +  (or 3, 4)    playback gain 1 dB down or up (-40 to +6 dB)\n"
    "  q                  quit\n"
    "\n"
    "Other arguments are ignored; an unknown option is named in a warning first.\n"
    "See vorn(1) for more.\n";

// The warning for an option that is none of ours, without its newline.
std::string unknownOptionWarning(std::string_view option);

// Reads the arguments that follow the program name. --help anywhere wins; then a misused
// option; then --version; then --info; then --midi; then --list-devices; then -o or --stems
// (which cannot be combined); then playing. Of an option given twice the last one counts. An
// option that takes a value takes the next argument whatever it looks like, or the text after
// "=" of its long form. environmentDevice (VORN_DEVICE) is the output when --device is not given.
CommandLine parseCommandLine(std::span<const std::string_view> arguments,
                             std::string_view environmentDevice = {});

}  // namespace Vorn
