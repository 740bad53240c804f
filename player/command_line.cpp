#include "player/command_line.h"

#include <optional>
#include <utility>

#include "output/file/file_format.h"

namespace Vorn {

namespace {

// An option that takes a value: its short and long spellings, and what the value is.
struct ValueOption {
    std::string_view shortName;  // empty when it has none
    std::string_view longName;
    std::string_view what;  // for the message when it is missing
};

constexpr ValueOption kMidi{"", "--midi", "a FILE to write (\"-\" for standard output)"};
constexpr ValueOption kRender{"-o", "--render", "a FILE to write (\"-\" for standard output)"};
constexpr ValueOption kStems{"", "--stems", "a DIR to write the tracks into"};
constexpr ValueOption kDevice{"", "--device", "the NAME of an audio output (see --list-devices)"};

// Reads option at arguments[i], moving i past its value. Nothing when arguments[i] is not the
// option; an empty value when it lacks one.
std::optional<std::string_view> readValue(const ValueOption& option,
                                          std::span<const std::string_view> arguments,
                                          std::size_t& i) {
    const std::string_view argument = arguments[i];
    if (argument.size() > option.longName.size() && argument.starts_with(option.longName) &&
        argument[option.longName.size()] == '=') {
        return argument.substr(option.longName.size() + 1);
    }
    if (argument != option.longName && (option.shortName.empty() || argument != option.shortName)) {
        return std::nullopt;
    }
    return i + 1 < arguments.size() ? arguments[++i] : std::string_view();
}

// The option as the user spelled it, for messages: "-o" or "--render".
std::string_view spelling(const ValueOption& option, std::string_view argument) {
    return argument == option.shortName ? option.shortName : option.longName;
}

}  // namespace

std::string unknownOptionWarning(std::string_view option) {
    return "vorn: ignoring unknown option '" + std::string(option) + "' (see --help)";
}

CommandLine parseCommandLine(std::span<const std::string_view> arguments,
                             std::string_view environmentDevice) {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    bool quiet = false;
    bool info = false;
    bool json = false;
    std::optional<std::string> midiPath;
    std::optional<std::string> renderPath;
    std::optional<std::string> stemsFolder;
    std::optional<std::string> deviceName;
    std::string problem;
    std::vector<std::string> unknownOptions;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument == "--version") {
            version = true;
            continue;
        }
        if (argument == "-q" || argument == "--quiet") {
            quiet = true;
            continue;
        }
        if (argument == "--list-devices") {
            listDevices = true;
            continue;
        }
        if (argument == "--info") {
            info = true;
            continue;
        }
        if (argument == "--json") {
            json = true;
            continue;
        }
        // Anything else, -wav in its place included, is not an option that acts on its own.
        bool known = false;
        for (const auto& [option, value] : {std::pair{&kMidi, &midiPath},
                                            {&kRender, &renderPath},
                                            {&kStems, &stemsFolder},
                                            {&kDevice, &deviceName}}) {
            const std::optional<std::string_view> read = readValue(*option, arguments, i);
            if (!read) {
                continue;
            }
            known = true;
            // An empty name is as good as none: no file can be created under it.
            if (read->empty()) {
                problem = std::string(spelling(*option, argument)) + " needs " +
                          std::string(option->what);
            } else {
                *value = std::string(*read);
            }
            break;
        }
        // -wav is ours wherever it stands, though it acts only as the first argument.
        if (!known && argument.size() > 1 && argument.front() == '-' && argument != kWavArgument) {
            unknownOptions.emplace_back(argument);
        }
    }
    if (problem.empty() && renderPath && stemsFolder) {
        problem = "-o and --stems cannot be combined: choose one";
    }
    if (problem.empty() && renderPath && *renderPath != kStandardStreamPath &&
        fileFormatFor(*renderPath) == FileFormat::Unknown) {
        problem = "cannot tell the format of " + *renderPath +
                  " from its extension: use .wav, .flac, .ogg, .opus or .mp3";
    }
    if (problem.empty() && json && !info) {
        problem = "--json goes with --info";
    }

    CommandLine commandLine;
    commandLine.quiet = quiet;
    commandLine.unknownOptions = std::move(unknownOptions);
    if (help) {
        commandLine.action = CommandLine::Action::Help;
    } else if (!problem.empty()) {
        commandLine.action = CommandLine::Action::Invalid;
        commandLine.problem = problem;
    } else if (version) {
        commandLine.action = CommandLine::Action::Version;
    } else if (info) {
        commandLine.action = CommandLine::Action::Info;
        commandLine.json = json;
    } else if (midiPath) {
        commandLine.action = CommandLine::Action::ExportMidi;
        commandLine.midiPath = *midiPath;
    } else if (listDevices) {
        commandLine.action = CommandLine::Action::ListDevices;
    } else if (renderPath) {
        commandLine.action = CommandLine::Action::Render;
        commandLine.renderPath = *renderPath;
    } else if (stemsFolder) {
        commandLine.action = CommandLine::Action::Stems;
        commandLine.stemsFolder = *stemsFolder;
    } else {
        // Only the exact first argument counts; anything else plays on the device.
        commandLine.wavMode = !arguments.empty() && arguments[0] == kWavArgument;
        commandLine.deviceName = deviceName.value_or(std::string(environmentDevice));
    }
    return commandLine;
}

}  // namespace Vorn
