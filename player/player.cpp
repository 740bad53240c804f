#include "player/player.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include "player/command_line.h"
#include "player/commands.h"
#include "player/tick_loop.h"

namespace Vorn {

namespace {

// Tracks render on two threads where the machine has two cores or more.
std::uint32_t renderThreads() {
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// Renders tick by tick and hands each block to the output stage. False when the output failed;
// the failure has been reported.
bool playAll(TickLoop& loop, AudioOutput& output) {
    std::vector<float> block(std::size_t{loop.framesPerTick()} * 2, 0.0f);
    while (!loop.finished()) {
        const std::uint32_t tick = loop.tick();
        loop.renderTick(block.data());
        if (output.isOpen()) {
            if (!output.write(block.data(), loop.framesPerTick() * 8)) {
                return false;
            }
            if (tick == kStartPlaybackTick && !output.wavMode) {
                output.startPlayback();
            }
        }
    }
    return true;
}

}  // namespace

int runPlayer(std::span<const std::string_view> arguments, Clock& clock, AudioOutput& output,
              std::ostream& out, std::ostream& errors, const SongHooks& song) {
    // Help, version and the MIDI export answer at once, before anything is built.
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.action != CommandLine::Action::Play) {
        return runCommand(commandLine, song.scoreBytes, out, errors);
    }

    out << kBanner << std::flush;

    StartedSong started;
    try {
        started = startUp(song);
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return 1;
    }

    output.wavMode = commandLine.wavMode;

    output.wavDataSize = AudioOutput::kDeclaredWavDataSize;
    if (!output.open()) {
        return 1;
    }

    const std::uint32_t startTime = clock.milliseconds();
    TickLoop loop(started.score, *started.synthesizer, *started.automation, RenderPath::Block,
                  renderThreads());
    if (!playAll(loop, output) || !output.finish()) {
        output.close();
        return 1;
    }
    out << kEndMessage << std::flush;

    // Unsigned difference: right even when the millisecond count wraps during the run. Once
    // rendering has taken the whole time there is nothing left to wait for.
    const std::uint32_t elapsed = clock.milliseconds() - startTime;
    if (elapsed < kRunMilliseconds) {
        clock.sleepMilliseconds(kRunMilliseconds - elapsed);
    }
    return output.close() ? 0 : 1;
}

}  // namespace Vorn
