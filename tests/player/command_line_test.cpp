#include "player/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/player.h"

namespace Vorn {
namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool wavMode = false;
    std::string midiPath = "";
};

std::string describe(const std::vector<std::string_view>& arguments) {
    std::string text = "arguments:";
    for (const std::string_view a : arguments) {
        text += " [" + std::string(a) + "]";
    }
    return text;
}

TEST(CommandLineTest, ReadsEachCaseAsDocumented) {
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
    };
    for (const Case& c : cases) {
        const CommandLine commandLine = parseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.action, c.action) << describe(c.arguments);
        EXPECT_EQ(commandLine.wavMode, c.wavMode) << describe(c.arguments);
        EXPECT_EQ(commandLine.midiPath, c.midiPath) << describe(c.arguments);
        EXPECT_EQ(commandLine.problem.empty(), c.action != Action::Invalid)
            << describe(c.arguments);
    }
}

TEST(CommandLineTest, MisuseSaysWhatIsMissing) {
    const std::vector<std::string_view> arguments = {"--midi"};
    EXPECT_EQ(parseCommandLine(arguments).problem,
              "--midi needs a FILE to write (\"-\" for standard output)");
}

TEST(CommandLineTest, UsageNamesEveryOptionAndWhenTheFileIsComplete) {
    for (const std::string_view option : {"-wav", "--midi FILE", "-h, --help", "--version"}) {
        EXPECT_NE(kUsage.find(option), std::string_view::npos) << option;
    }
    // The end message, as the player prints it, without its newline.
    const std::string_view endMessage = kEndMessage.substr(0, kEndMessage.size() - 1);
    EXPECT_NE(kUsage.find(endMessage), std::string_view::npos);
    // Help fits a terminal of 80 columns.
    std::size_t lineStart = 0;
    while (lineStart < kUsage.size()) {
        const std::size_t lineEnd = kUsage.find('\n', lineStart);
        ASSERT_NE(lineEnd, std::string_view::npos) << "the usage ends with a newline";
        EXPECT_LE(lineEnd - lineStart, 80u) << kUsage.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}

}  // namespace
}  // namespace Vorn
