#include "player/command_line.h"

namespace Vorn {

namespace {

constexpr std::string_view kMidiOption = "--midi";

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    bool help = false;
    bool version = false;
    bool midi = false;
    std::string midiPath;
    std::string problem;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == kMidiOption || argument.starts_with("--midi=")) {
            std::string_view value;
            if (argument.size() > kMidiOption.size()) {
                value = argument.substr(kMidiOption.size() + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            }
            // An empty name is as good as none: no file can be created under it.
            if (value.empty()) {
                problem = "--midi needs a FILE to write (\"-\" for standard output)";
            } else {
                midi = true;
                midiPath = value;
            }
        }
        // Anything else, -wav in its place included, is not an option that acts on its own.
    }

    CommandLine commandLine;
    if (help) {
        commandLine.action = CommandLine::Action::Help;
    } else if (!problem.empty()) {
        commandLine.action = CommandLine::Action::Invalid;
        commandLine.problem = problem;
    } else if (version) {
        commandLine.action = CommandLine::Action::Version;
    } else if (midi) {
        commandLine.action = CommandLine::Action::ExportMidi;
        commandLine.midiPath = midiPath;
    } else {
        // Only the exact first argument counts; anything else plays on the device.
        commandLine.wavMode = !arguments.empty() && arguments[0] == kWavArgument;
    }
    return commandLine;
}

}  // namespace Vorn
