/*
 * Checks parseCommandLine, the usage text and the unknown-option warning without running anything.
 * One table-driven test fixes which Action wins for each argument list and which fields are
 * filled. The others cover the device name taken from the option or the environment, the problem
 * texts for misuse, and the collecting of unknown options. The last one keeps kUsage in step with
 * the option names, the console keys and the player's end message. It also keeps every line within
 * 80 columns.
 */
#include "player/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "player/player.h"

namespace Vorn {
namespace {

using Action = CommandLine::Action;

// Expected results for one argument list; the defaults are empty or false, so a case spells out
// fields only up to the last one that differs.
struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool wavMode = false;
    std::string midiPath = "";
    std::string renderPath = "";
    std::string stemsFolder = "";
    bool quiet = false;
};

// Brackets each argument so that empty strings and trailing spaces stay visible in a failure
// message, e.g. {"-wav "} shows as "arguments: [-wav ]".
std::string describe(const std::vector<std::string_view>& arguments) {
    std::string text = "arguments:";
    for (const std::string_view a : arguments) {
        text += " [" + std::string(a) + "]";
    }
    return text;
}

TEST(CommandLineTest, ReadsEachCaseAsDocumented) {
    // The table fixes the precedence: help beats version, version beats --midi, --midi beats
    // --list-devices, and --list-devices beats -o and --stems. A missing value makes the line
    // Invalid unless help comes first, e.g. {"--version", "--midi"} is Invalid while {"-h",
    // "--midi"} is Help. An option's value is taken verbatim, so in {"--midi", "-h", "--version"}
    // the -h is a file name and --version decides.
    const Case cases[] = {
        // What the program always did: play, or write the WAV file for an exact first -wav.
        {{}, Action::Play},
        {{"-wav"}, Action::Play, true},
        {{"-wav", "extra"}, Action::Play, true},
        {{"-wav", "-wav"}, Action::Play, true},
        {{"-WAV"}, Action::Play},
        {{"-wav "}, Action::Play},
        {{"-wavx"}, Action::Play},
        {{"wav"}, Action::Play},
        {{"--wav"}, Action::Play},
        {{""}, Action::Play},
        {{"x", "-wav"}, Action::Play},
        // Unknown arguments are ignored, unknown options and near misses among them.
        {{"--unknown"}, Action::Play},
        {{"-x", "-wav"}, Action::Play},
        {{"-wav", "-x"}, Action::Play, true},
        {{"-H"}, Action::Play},
        {{"--HELP"}, Action::Play},
        {{"-help"}, Action::Play},
        {{"--help=yes"}, Action::Play},
        {{"--versions"}, Action::Play},
        {{"--midix", "a.mid"}, Action::Play},
        {{"-midi", "a.mid"}, Action::Play},
        // Help and version wherever they stand; help wins over everything.
        {{"-h"}, Action::Help},
        {{"--help"}, Action::Help},
        {{"-wav", "--help"}, Action::Help},
        {{"x", "-h", "y"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"-wav", "--version"}, Action::Version},
        {{"--version", "--help"}, Action::Help},
        {{"--help", "--version"}, Action::Help},
        {{"--midi", "a.mid", "--help"}, Action::Help},
        {{"--midi", "a.mid", "--version"}, Action::Version},
        // The MIDI export, which -wav does not change: it renders nothing.
        {{"--midi", "a.mid"}, Action::ExportMidi, false, "a.mid"},
        {{"--midi=a.mid"}, Action::ExportMidi, false, "a.mid"},
        {{"--midi", "-"}, Action::ExportMidi, false, "-"},
        {{"-wav", "--midi", "out/a b.mid"}, Action::ExportMidi, false, "out/a b.mid"},
        {{"--midi", "a.mid", "--midi", "b.mid"}, Action::ExportMidi, false, "b.mid"},
        {{"--midi=x=y"}, Action::ExportMidi, false, "x=y"},
        // The value is the next argument whatever it looks like.
        {{"--midi", "-wav"}, Action::ExportMidi, false, "-wav"},
        {{"--midi", "--help"}, Action::ExportMidi, false, "--help"},
        {{"--midi", "-h", "--version"}, Action::Version},
        // A --midi without a file is a mistake, unless help is asked for.
        {{"--midi"}, Action::Invalid},
        {{"--midi="}, Action::Invalid},
        {{"--midi", ""}, Action::Invalid},
        {{"-wav", "--midi"}, Action::Invalid},
        {{"--midi", "a.mid", "--midi"}, Action::Invalid},
        {{"--version", "--midi"}, Action::Invalid},
        {{"--midi", "-h"}, Action::ExportMidi, false, "-h"},
        {{"-h", "--midi"}, Action::Help},
        // Rendering to a file of one's own, or to standard output; -wav does not change it.
        {{"-o", "out.wav"}, Action::Render, false, "", "out.wav"},
        {{"--render", "out.wav"}, Action::Render, false, "", "out.wav"},
        {{"--render=out.wav"}, Action::Render, false, "", "out.wav"},
        {{"-o", "-"}, Action::Render, false, "", "-"},
        {{"-wav", "-o", "x.wav"}, Action::Render, false, "", "x.wav"},
        {{"-o", "a.wav", "--render", "b.wav"}, Action::Render, false, "", "b.wav"},
        {{"-o", "-wav"}, Action::Render, false, "", "-wav"},
        {{"-o"}, Action::Invalid},
        {{"--render="}, Action::Invalid},
        {{"-o", ""}, Action::Invalid},
        {{"-o", "x.wav", "--help"}, Action::Help},
        {{"-o", "x.wav", "--version"}, Action::Version},
        {{"-o", "x.wav", "--midi", "a.mid"}, Action::ExportMidi, false, "a.mid"},
        // Spellings that are no option of ours are ignored, as always.
        {{"-o=x.wav"}, Action::Play},
        {{"-ox.wav"}, Action::Play},
        {{"--render-x", "a"}, Action::Play},
        {{"-O", "x.wav"}, Action::Play},
        // Stems into a folder.
        {{"--stems", "stems"}, Action::Stems, false, "", "", "stems"},
        {{"--stems=a/b"}, Action::Stems, false, "", "", "a/b"},
        {{"-wav", "--stems", "s"}, Action::Stems, false, "", "", "s"},
        {{"--stems"}, Action::Invalid},
        {{"--stems", ""}, Action::Invalid},
        {{"--stems", "s", "-o", "x.wav"}, Action::Invalid},
        {{"-o", "x.wav", "--stems", "s", "--help"}, Action::Help},
        // Quiet goes with any of them; -wav still counts only as the first argument.
        {{"-q"}, Action::Play, false, "", "", "", true},
        {{"-wav", "--quiet"}, Action::Play, true, "", "", "", true},
        {{"--quiet", "-wav"}, Action::Play, false, "", "", "", true},
        {{"-o", "x.wav", "-q"}, Action::Render, false, "", "x.wav", "", true},
        {{"-q", "--stems", "s"}, Action::Stems, false, "", "", "s", true},
        {{"--quiet=yes"}, Action::Play},
        // The list of outputs, after the MIDI export and before rendering.
        {{"--list-devices"}, Action::ListDevices},
        {{"-wav", "--list-devices"}, Action::ListDevices},
        {{"-o", "x.wav", "--list-devices"}, Action::ListDevices},
        {{"--list-devices", "--midi", "a.mid"}, Action::ExportMidi, false, "a.mid"},
        {{"--list-devices", "--version"}, Action::Version},
        {{"--device"}, Action::Invalid},
        {{"--device="}, Action::Invalid},
        {{"--list-devices", "--device"}, Action::Invalid},
    };
    // Each case is parsed on its own, and a failure names its arguments.
    for (const Case& c : cases) {
        const CommandLine commandLine = parseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.action, c.action) << describe(c.arguments);
        EXPECT_EQ(commandLine.wavMode, c.wavMode) << describe(c.arguments);
        EXPECT_EQ(commandLine.midiPath, c.midiPath) << describe(c.arguments);
        EXPECT_EQ(commandLine.renderPath, c.renderPath) << describe(c.arguments);
        EXPECT_EQ(commandLine.stemsFolder, c.stemsFolder) << describe(c.arguments);
        EXPECT_EQ(commandLine.quiet, c.quiet) << describe(c.arguments);
        // problem must be filled exactly when the action is Invalid, never alongside any other
        // action.
        EXPECT_EQ(commandLine.problem.empty(), c.action != Action::Invalid)
            << describe(c.arguments);
    }
}

// The output to play on: --device, else VORN_DEVICE from the environment, else the default;
// only playing on the device uses it.
TEST(CommandLineTest, DeviceComesFromTheOptionOrTheEnvironment) {
    // The second argument of parseCommandLine carries the VORN_DEVICE value. Rendering and stems
    // clear the name even when it is set, e.g. {"--stems", "s"} with "pulse" gives "".
    struct Case {
        std::vector<std::string_view> arguments;
        std::string_view environment;
        std::string deviceName;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{}, "pulse", "pulse"},
        {{"--device", "jack"}, "", "jack"},
        {{"--device=hw:0,0"}, "pulse", "hw:0,0"},
        {{"--device", "a", "--device", "b"}, "", "b"},
        {{"--device", "-wav"}, "", "-wav"},
        {{"-q", "--device", "system"}, "", "system"},
        {{"-wav", "--device", "system"}, "", "system"},  // kept, unused: -wav writes a file
        {{"-o", "x.wav", "--device", "system"}, "pulse", ""},
        {{"--stems", "s"}, "pulse", ""},
    };
    for (const Case& c : cases) {
        // The option beats the environment, and a later --device beats an earlier one.
        const CommandLine commandLine = parseCommandLine(c.arguments, c.environment);
        EXPECT_EQ(commandLine.deviceName, c.deviceName)
            << describe(c.arguments) << " VORN_DEVICE=" << c.environment;
    }
}

// Each text names the option as written without any "=", e.g. "--render=" reports "--render".
// File-taking options mention "-" for standard output, and -o with --stems has its own text.
TEST(CommandLineTest, MisuseSaysWhatIsMissing) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string problem;
    };
    const Case cases[] = {
        {{"--midi"}, "--midi needs a FILE to write (\"-\" for standard output)"},
        {{"-o"}, "-o needs a FILE to write (\"-\" for standard output)"},
        {{"--render="}, "--render needs a FILE to write (\"-\" for standard output)"},
        {{"--stems"}, "--stems needs a DIR to write the tracks into"},
        {{"--device"}, "--device needs the NAME of an audio output (see --list-devices)"},
        {{"-o", "x", "--stems", "y"}, "-o and --stems cannot be combined: choose one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseCommandLine(c.arguments).problem, c.problem) << describe(c.arguments);
    }
}

// unknownOptions keeps order and duplicates, e.g. {"-v", "-v"} collects both. Collecting one never
// changes the action: {"-v", "--help"} is still Help.
TEST(CommandLineTest, UnknownOptionsAreCollectedAndChangeNothingElse) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::vector<std::string> unknown;
        Action action;
    };
    // In {"-x", "-wav", "--HELP"} the -wav is not first, so it neither sets wavMode nor counts as
    // unknown.
    const Case cases[] = {
        {{"-v"}, {"-v"}, Action::Play},
        {{"--rend", "x.wav"}, {"--rend"}, Action::Play},
        {{"-o=x.wav"}, {"-o=x.wav"}, Action::Play},
        {{"-x", "-wav", "--HELP"}, {"-x", "--HELP"}, Action::Play},
        {{"-v", "-v"}, {"-v", "-v"}, Action::Play},
        {{"-v", "--help"}, {"-v"}, Action::Help},
        {{"--midi", "a.mid", "-z"}, {"-z"}, Action::ExportMidi},
        // Words are no options: "-" alone, -wav anywhere, and the value an option takes.
        {{"x", "-", "-wav"}, {}, Action::Play},
        {{"-wav", "-wav"}, {}, Action::Play},
        {{"-o", "-v"}, {}, Action::Render},
        {{"--render=-v"}, {}, Action::Render},
        {{"--midi", "--bogus"}, {}, Action::ExportMidi},
        {{"-q", "--quiet", "-h", "--version"}, {}, Action::Help},
    };
    for (const Case& c : cases) {
        const CommandLine commandLine = parseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.unknownOptions, c.unknown) << describe(c.arguments);
        EXPECT_EQ(commandLine.action, c.action) << describe(c.arguments);
    }
    // The warning quotes the option and points to --help.
    EXPECT_EQ(unknownOptionWarning("-v"), "vorn: ignoring unknown option '-v' (see --help)");
}

TEST(CommandLineTest, UsageNamesEveryOptionAndWhenTheFileIsComplete) {
    // Each option must appear in the help text in exactly this spelling, including the NAME, FILE
    // and DIR placeholders.
    for (const std::string_view option :
         {"-wav", "-o, --render FILE", "--stems DIR", "-q, --quiet", "--midi FILE", "-h, --help",
          "--version", "q ends the run", "--device NAME", "VORN_DEVICE", "--list-devices"}) {
        EXPECT_NE(kUsage.find(option), std::string_view::npos) << option;
    }
    // The keys as the console reads them.
    EXPECT_NE(kUsage.find(kKeyHelp), std::string_view::npos);
    EXPECT_NE(kUsage.find("--info"), std::string_view::npos);
    // The end message, as the player prints it, without its newline.
    const std::string_view endMessage = kEndMessage.substr(0, kEndMessage.size() - 1);
    EXPECT_NE(kUsage.find(endMessage), std::string_view::npos);
    // Help fits a terminal of 80 columns.
    std::size_t lineStart = 0;
    while (lineStart < kUsage.size()) {
        const std::size_t lineEnd = kUsage.find('\n', lineStart);
        ASSERT_NE(lineEnd, std::string_view::npos) << "the usage ends with a newline";
        // lineEnd - lineStart is the line's length without its newline, so exactly 80 characters
        // passes.
        EXPECT_LE(lineEnd - lineStart, 80u) << kUsage.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}

}  // namespace
}  // namespace Vorn
