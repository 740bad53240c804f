#include "player/player.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "player/command_line.h"
#include "player/commands.h"
#include "player/interrupt_signals.h"
#include "player/tick_loop.h"

namespace Vorn {

namespace {

// Tracks render on two threads where the machine has two cores or more.
std::uint32_t renderThreads() {
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// The console: the banner and the end message. A failed write is reported once, and the run
// goes on; it ends with status 1.
class Console {
public:
    Console(std::ostream& out, std::ostream& errors) : out(out), errors(errors) {}

    void print(std::string_view text) {
        out.clear();
        errno = 0;
        out << text << std::flush;
        if (!out && !failed) {
            failed = true;
            const int error = errno;
            errors << "vorn: cannot write to standard output: "
                   << (error != 0 ? std::strerror(error) : "unknown error") << '\n'
                   << std::flush;
        }
    }
    bool ok() const { return !failed; }

private:
    std::ostream& out;
    std::ostream& errors;
    bool failed = false;
};

// Renders tick by tick and hands each block to the output stage. 0 when the song is through,
// 1 when the output failed (reported), 128 + the signal when one stopped rendering.
int playAll(TickLoop& loop, AudioOutput& output, const InterruptSignals* signals) {
    std::vector<float> block(std::size_t{loop.framesPerTick()} * 2, 0.0f);
    while (!loop.finished()) {
        const std::uint32_t tick = loop.tick();
        loop.renderTick(block.data());
        if (!output.write(block)) {
            return 1;
        }
        if (tick == kStartPlaybackTick) {
            output.startPlayback();
        }
        if (signals != nullptr && signals->caught() != 0) {
            output.abandon(std::string("interrupted by ") +
                           InterruptSignals::name(signals->caught()));
            return InterruptSignals::exitStatus(signals->caught());
        }
    }
    return 0;
}

// Waits until kRunMilliseconds after startTime, looking at the device now and then while it
// plays. False when the device was lost (reported).
bool waitForTheEnd(Clock& clock, std::uint32_t startTime, AudioOutput& output) {
    for (;;) {
        // Unsigned difference: right even when the millisecond count wraps during the run.
        const std::uint32_t elapsed = clock.milliseconds() - startTime;
        if (!output.watch(elapsed)) {
            return false;
        }
        // Once rendering has taken the whole time there is nothing left to wait for.
        if (elapsed >= kRunMilliseconds) {
            return true;
        }
        const std::uint32_t remaining = kRunMilliseconds - elapsed;
        clock.sleepMilliseconds(output.needsWatching() ? std::min(remaining, kWatchMilliseconds)
                                                       : remaining);
    }
}

}  // namespace

int runPlayer(std::span<const std::string_view> arguments, Clock& clock, AudioOutput& output,
              std::ostream& out, std::ostream& errors, const SongHooks& song) {
    // Help, version and the MIDI export answer at once, before anything is built.
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.action != CommandLine::Action::Play) {
        return runCommand(commandLine, song.scoreBytes, out, errors);
    }

    Console console(out, errors);
    console.print(kBanner);

    StartedSong started;
    try {
        started = startUp(song);
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return 1;
    }

    const bool wav = commandLine.wavMode;

    // Made before the output opens: the device buffer is sized for the frames it renders.
    TickLoop loop(started.score, *started.synthesizer, *started.automation, RenderPath::Block,
                  renderThreads());
    // While the file is written a signal stops rendering at the end of a tick, and the file
    // keeps what it holds; once it is complete a signal ends the run as usual.
    std::optional<InterruptSignals> signals;
    if (wav) {
        signals.emplace();
    }
    if (!output.open({.mode = wav ? OutputMode::WavFile : OutputMode::Device,
                      .songFrames = loop.totalFrames(),
                      .declaredWavBytes = AudioOutput::kDeclaredWavDataSize})) {
        return 1;
    }

    const std::uint32_t startTime = clock.milliseconds();
    int status = playAll(loop, output, signals ? &*signals : nullptr);
    if (status == 0 && !output.finish()) {
        status = 1;
    }
    // A signal that came after the last tick: the file is complete, the run ends all the same.
    if (status == 0 && signals && signals->caught() != 0) {
        status = InterruptSignals::exitStatus(signals->caught());
    }
    signals.reset();
    if (status != 0) {
        output.close();
        return status;
    }
    console.print(kEndMessage);

    const bool played = waitForTheEnd(clock, startTime, output);
    const bool closed = output.close();
    return played && closed && console.ok() ? 0 : 1;
}

}  // namespace Vorn
