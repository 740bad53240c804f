#include "player/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/peak_meter.h"
#include "console/status_line.h"
#include "output/file/file_format.h"
#include "output/file/stem_set.h"
#include "platform/interrupt_signals.h"
#include "platform/quoted_name.h"
#include "player/command_line.h"
#include "player/commands.h"
#include "render/offline_song.h"
#include "render/tick_loop.h"
#include "song/track_roles.h"

namespace Vorn {

namespace {

// Tracks render on two threads where the machine has two cores or more.
std::uint32_t renderThreads() {
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// What a run needs from outside, passed on to each of its forms.
struct Run {
    const CommandLine& commandLine;
    Clock& clock;
    AudioOutput& output;
    std::ostream& out;
    std::ostream& errors;
    const SongHooks& song;
    Console& console;
};

// Puts the terminal back when it goes, so that the run does so before it gives up the signals
// that would otherwise end it with the terminal still taking single keys.
class Interaction {
public:
    explicit Interaction(Console& console) : console(console) { console.startInteraction(); }
    ~Interaction() { console.stopInteraction(); }
    Interaction(const Interaction&) = delete;
    Interaction& operator=(const Interaction&) = delete;

private:
    Console& console;
};

// "143.1 s"
std::string songSeconds(std::uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / kSampleRate);
    return text;
}

std::optional<StartedSong> startSong(const Run& run) {
    try {
        return startUp(run.song);
    } catch (const std::invalid_argument& e) {
        run.errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return std::nullopt;
    }
}

// The listener's keys while the song plays on the device: pause, seek and the playback gain,
// and the time spent paused, by which the run's end moves. Where nothing plays (a file, no
// device) the keys do nothing.
class Controls {
public:
    static constexpr std::int64_t kLongSeekFrames = 10 * std::int64_t{kSampleRate};
    static constexpr std::int64_t kShortSeekFrames = kSampleRate;
    static constexpr int kMinimumGainDb = -40;
    static constexpr int kMaximumGainDb = 6;

    explicit Controls(AudioOutput& output) : output(output) {}

    void apply(const std::vector<Key>& keys, std::uint32_t now) {
        for (const Key key : keys) {
            switch (key) {
                case Key::Pause:
                    if (output.setPaused(!paused_)) {
                        paused_ = !paused_;
                        if (paused_) {
                            pausedAt = now;
                        } else {
                            pausedBefore += now - pausedAt;
                        }
                    }
                    break;
                case Key::BackLong:
                    output.seek(-kLongSeekFrames);
                    break;
                case Key::ForwardLong:
                    output.seek(kLongSeekFrames);
                    break;
                case Key::BackShort:
                    output.seek(-kShortSeekFrames);
                    break;
                case Key::ForwardShort:
                    output.seek(kShortSeekFrames);
                    break;
                case Key::GainDown:
                    changeGain(-1);
                    break;
                case Key::GainUp:
                    changeGain(1);
                    break;
                case Key::Quit:
                    break;  // the console's own
            }
        }
    }

    bool paused() const { return paused_; }
    int gainDb() const { return gainDb_; }
    // All the time paused, the pause under way included.
    std::uint32_t pausedMilliseconds(std::uint32_t now) const {
        return pausedBefore + (paused_ ? now - pausedAt : 0);
    }

private:
    void changeGain(int stepDb) {
        const int wanted = std::clamp(gainDb_ + stepDb, kMinimumGainDb, kMaximumGainDb);
        // 0 dB is exactly 1: the frames then reach the device as rendered.
        const float linear = wanted == 0 ? 1.0f : static_cast<float>(std::pow(10.0, wanted / 20.0));
        if (wanted != gainDb_ && output.setGain(linear)) {
            gainDb_ = wanted;
        }
    }

    AudioOutput& output;
    bool paused_ = false;
    std::uint32_t pausedAt = 0;
    std::uint32_t pausedBefore = 0;
    int gainDb_ = 0;
};

// What the listener hears, for the status line: the position, the section there, and the
// levels of the frames heard since the last look.
class Listening {
public:
    Listening(AudioOutput& output, const Console& console, const Controls& controls,
              std::uint64_t songFrames, std::uint32_t framesPerTick,
              std::span<const SongSection> sections)
        : output(output),
          console(console),
          controls(controls),
          songFrames(songFrames),
          framesPerTick(framesPerTick),
          sections(sections) {}

    // Nothing when no device plays.
    std::optional<std::uint32_t> framesHeard() { return output.framesHeard(); }
    // The song's frame that is heard: after the listener's seeks.
    std::uint64_t songFrameHeard() { return output.songFrameAt(framesHeard().value_or(0)); }

    std::string describe() {
        const std::uint64_t heard = framesHeard().value_or(0);
        // The meters read what the device was given, as far as it goes.
        const std::span<const float> frames = output.renderedFrames();
        const std::uint64_t end = std::min<std::uint64_t>(heard, frames.size() / 2);
        const std::uint64_t start = std::min(heardBefore, end);
        meter.hear(frames.subspan(2 * start, 2 * (end - start)));
        heardBefore = end;
        const std::uint32_t elapsed = looked ? console.now() - lastLook : 0;
        looked = true;
        lastLook = console.now();

        const std::uint64_t position = output.songFrameAt(heard);
        const SongSection* section =
            sectionAtTick(sections, static_cast<std::uint32_t>(position / framesPerTick));
        return describePlayback({.playedFrames = position,
                                 .songFrames = songFrames,
                                 .section = section != nullptr ? section->name : "",
                                 .leftDb = meter.left.read(elapsed),
                                 .rightDb = meter.right.read(elapsed),
                                 .keys = console.takesKeys(),
                                 .paused = controls.paused(),
                                 .gainDb = controls.gainDb()});
    }

private:
    AudioOutput& output;
    const Console& console;
    const Controls& controls;
    std::uint64_t songFrames;
    std::uint32_t framesPerTick;
    std::span<const SongSection> sections;
    StereoPeakMeter meter;
    std::uint64_t heardBefore = 0;
    bool looked = false;
    std::uint32_t lastLook = 0;
};

// Hands the keys pressed since the last look to controls; without controls they do nothing.
void takeKeys(Console& console, Controls* controls) {
    const std::vector<Key> keys = console.takeKeys();
    if (controls != nullptr) {
        controls->apply(keys, console.now());
    }
}

struct Rendered {
    int status = 0;     // 0 when the song is through, 1 when the output failed, 128 + a signal
    bool quit = false;  // q was pressed
};

// Renders tick by tick and hands each block to the output stage. Between ticks the console
// redraws its status line, described for the frames rendered so far, and reads the keys; q
// stops rendering at once when stopOnQuit, and is otherwise left for the end of rendering; the
// other keys go to controls, where there are any. A signal stops rendering at the end of a
// tick, and the output keeps what it has.
Rendered playAll(TickLoop& loop, AudioOutput& output, const InterruptSignals* signals,
                 Console& console, bool stopOnQuit, Controls* controls,
                 const std::function<std::string(std::uint64_t renderedFrames)>& describe) {
    std::vector<float> block(std::size_t{loop.framesPerTick()} * 2, 0.0f);
    std::uint64_t rendered = 0;
    while (!loop.finished()) {
        const std::uint32_t tick = loop.tick();
        loop.renderTick(block.data());
        if (!output.write(block)) {
            return {.status = 1};
        }
        rendered += loop.framesPerTick();
        if (tick == kStartPlaybackTick) {
            output.startPlayback();
        }
        if (signals != nullptr && signals->caught() != 0) {
            output.abandon(std::string("interrupted by ") +
                           InterruptSignals::name(signals->caught()));
            return {.status = InterruptSignals::exitStatus(signals->caught())};
        }
        if (console.due()) {
            takeKeys(console, controls);
            console.show(describe(rendered));
        }
        if (stopOnQuit && console.quitAsked()) {
            return {.quit = true};
        }
    }
    return {.quit = console.quitAsked()};
}

// Waits until kRunMilliseconds after startTime, and as long again as playback was paused, or
// later until the device has played the song to its end when it was held up (the process
// stopped by Ctrl-Z, the device suspended), looking at the device now and then while it plays,
// and on a terminal at the keys and the signals while the status line says what remains. 0 at
// the end or when q was pressed, 1 when the device was lost (reported), 128 + the signal.
int waitForTheEnd(Clock& clock, std::uint32_t startTime, AudioOutput& output, Console& console,
                  const InterruptSignals* signals, Controls* controls,
                  const std::function<std::string(std::uint32_t remaining)>& describe) {
    for (;;) {
        // Unsigned difference: right even when the millisecond count wraps during the run.
        const std::uint32_t now = clock.milliseconds();
        const std::uint32_t elapsed = now - startTime;
        if (!output.watch(elapsed)) {
            return 1;
        }
        const std::uint32_t runMilliseconds =
            kRunMilliseconds + (controls != nullptr ? controls->pausedMilliseconds(now) : 0);
        // Once rendering has taken the whole time there is nothing left to wait for but the
        // device.
        if (elapsed >= runMilliseconds && !output.playingOn()) {
            return 0;
        }
        const std::uint32_t remaining = elapsed < runMilliseconds ? runMilliseconds - elapsed : 0;
        if (console.due()) {
            takeKeys(console, controls);
            console.show(describe(remaining));
        }
        if (console.quitAsked()) {
            return 0;
        }
        if (signals != nullptr && signals->caught() != 0) {
            return InterruptSignals::exitStatus(signals->caught());
        }
        // Past the usual end only the device is waited for, a look at a time.
        std::uint32_t step = remaining > 0 ? remaining : kWatchMilliseconds;
        if (output.needsWatching()) {
            step = std::min(step, kWatchMilliseconds);
        }
        if (console.interactive()) {
            step = std::min(step, Console::kRedrawMilliseconds);
        }
        clock.sleepMilliseconds(step);
    }
}

// On the device, or into vorn_output.wav with -wav; then the wait.
int play(const Run& run) {
    std::optional<StartedSong> started = startSong(run);
    if (!started) {
        return 1;
    }
    const bool wav = run.commandLine.wavMode;
    AudioOutput& output = run.output;
    Console& console = run.console;

    // Made before the output opens: the device buffer is sized for the frames it renders.
    TickLoop loop(started->score, *started->synthesizer, *started->automation, RenderPath::Block,
                  renderThreads());
    // While the file is written a signal stops rendering at the end of a tick, and the file
    // keeps what it holds; once it is complete a signal ends the run as usual. On a terminal the
    // run takes the signals throughout, so that it puts the terminal back before it ends.
    const bool interactive = console.wantsInteraction();
    std::optional<InterruptSignals> signals;
    if (wav || interactive) {
        signals.emplace();
    }
    Interaction interaction(console);
    if (!output.open({.mode = wav ? OutputMode::WavFile : OutputMode::Device,
                      .songFrames = loop.totalFrames(),
                      .outputName = run.commandLine.deviceName,
                      .declaredFrames = kRunWavFrames})) {
        return output.nameRefused() ? kUsageStatus : 1;
    }

    // The keys beyond q act on the device alone, and so are shown only where one plays.
    Controls controls(output);
    Controls* const deviceControls = wav ? nullptr : &controls;
    if (!wav && output.framesHeard()) {
        console.showKeys(kKeyLine);
    }
    Listening listening(output, console, controls, loop.totalFrames(), loop.framesPerTick(),
                        run.song.sections);
    const std::string wavName = output.wavFileName();
    const auto renderingText = [&](std::uint64_t rendered) {
        if (!wav && listening.framesHeard()) {
            return listening.describe();
        }
        return describeRendering(wav ? quotedName(wavName) : "the song", rendered,
                                 loop.totalFrames());
    };
    const auto waitingText = [&](std::uint32_t remaining) {
        if (wav) {
            return describeWait(quotedName(wavName) + " is complete.", remaining,
                                console.takesKeys());
        }
        const std::optional<std::uint32_t> heard = listening.framesHeard();
        if (!heard) {
            return describeWait("No audio device: nothing plays.", remaining, console.takesKeys());
        }
        if (!controls.paused() && listening.songFrameHeard() >= loop.totalFrames()) {
            return describeWait("The song has played to its end.", remaining, console.takesKeys());
        }
        return listening.describe();
    };

    const std::uint32_t startTime = run.clock.milliseconds();
    const Rendered rendered = playAll(loop, output, signals ? &*signals : nullptr, console, !wav,
                                      deviceControls, renderingText);
    int status = rendered.status;
    // q on the device stops playback at once; the file is finished first.
    const bool stopNow = rendered.quit && !wav;
    if (status == 0 && !stopNow && !output.finish()) {
        status = 1;
    }
    // A signal that came after the last tick: the file is complete, the run ends all the same.
    if (status == 0 && signals && signals->caught() != 0) {
        status = InterruptSignals::exitStatus(signals->caught());
    }
    if (!interactive) {
        signals.reset();
    }
    if (status != 0 || stopNow) {
        const bool closed = output.close();
        return status != 0 ? status : (closed && console.ok() ? 0 : 1);
    }
    console.print(kEndMessage);

    const int waited =
        rendered.quit ? 0
                      : waitForTheEnd(run.clock, startTime, output, console,
                                      signals ? &*signals : nullptr, deviceControls, waitingText);
    const bool closed = output.close();
    if (waited > 1) {
        return waited;  // ended by a signal
    }
    return waited == 0 && closed && console.ok() ? 0 : 1;
}

// Renders one song (the whole, or a track alone) into the output as it is opened, with no wait.
// what names the destination on the status line.
int renderInto(const Run& run, TickLoop& loop, const OutputSettings& settings,
               const InterruptSignals& signals, std::string_view what, bool& quit) {
    if (!run.output.open(settings)) {
        return 1;
    }
    const Rendered rendered = playAll(
        loop, run.output, &signals, run.console, false, nullptr,
        [&](std::uint64_t frames) { return describeRendering(what, frames, loop.totalFrames()); });
    int status = rendered.status;
    if (status == 0 && !run.output.finish()) {
        status = 1;
    }
    if (status == 0 && signals.caught() != 0) {
        status = InterruptSignals::exitStatus(signals.caught());
    }
    const bool closed = run.output.close();
    quit = rendered.quit;
    return status != 0 ? status : (closed ? 0 : 1);
}

// -o FILE encoded by its extension (FLAC, Ogg Vorbis, Opus, MP3), with the song's tags.
int renderEncoded(const Run& run, TickLoop& loop, EncodedFormat format) {
    const std::string& path = run.commandLine.renderPath;
    const OutputSettings settings = {.mode = OutputMode::EncodedFile,
                                     .songFrames = loop.totalFrames(),
                                     .wavPath = path,
                                     .encodedFormat = format,
                                     .tags = {run.song.title, run.song.artist}};
    const std::string destination = quotedName(path);
    const InterruptSignals signals;
    Interaction interaction(run.console);
    bool quit = false;
    const int status = renderInto(run, loop, settings, signals, destination, quit);
    if (status != 0) {
        return status;
    }
    run.console.print("> Done rendering: " + songSeconds(loop.totalFrames()) +
                      " of audio written to " + destination + " (" +
                      std::string(formatName(format)) + ")\n");
    return run.console.ok() ? 0 : 1;
}

// -o FILE: the song as the WAV file -wav writes, under the user's name or on standard output;
// or encoded, as the name's extension asks.
int renderSong(const Run& run) {
    std::optional<StartedSong> started = startSong(run);
    if (!started) {
        return 1;
    }
    TickLoop loop(started->score, *started->synthesizer, *started->automation, RenderPath::Block,
                  renderThreads());
    const std::string& path = run.commandLine.renderPath;
    const bool toStandardOutput = path == kStandardStreamPath;
    if (!toStandardOutput) {
        if (const std::optional<EncodedFormat> format = encodedFormatFor(path)) {
            return renderEncoded(run, loop, *format);
        }
    }
    // The song's length is known now: the header states it from the start, which is what a
    // stream needs (standard output, or a device or named pipe by name), and the file ends
    // with the same bytes.
    const OutputSettings settings = {
        .mode = toStandardOutput ? OutputMode::WavStream : OutputMode::WavFile,
        .songFrames = loop.totalFrames(),
        .declaredFrames = loop.totalFrames(),
        .wavPath = path,
        .stream = &run.out};
    const std::string destination =
        toStandardOutput ? std::string("standard output") : quotedName(path);

    const InterruptSignals signals;
    Interaction interaction(run.console);
    bool quit = false;
    const int status = renderInto(run, loop, settings, signals,
                                  toStandardOutput ? "to standard output" : destination, quit);
    if (status != 0) {
        return status;
    }
    run.console.print("> Done rendering: " + songSeconds(loop.totalFrames()) +
                      " of audio written to " + destination + "\n");
    return run.console.ok() ? 0 : 1;
}

// --stems DIR: each track alone, as the mix report hears it, in a 32-bit float WAV of its own.
int renderStems(const Run& run) {
    Score score;
    try {
        score = loadScore(run.song.scoreBytes());
    } catch (const std::invalid_argument& e) {
        run.errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return 1;
    }
    const std::filesystem::path folder = run.commandLine.stemsFolder;
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        run.errors << "vorn: cannot create " << quotedName(folder.string()) << ": "
                   << error.message() << '\n'
                   << std::flush;
        return 1;
    }
    const std::size_t stems = score.tracks.size();
    std::vector<std::string> names;
    for (std::size_t track = 0; track < stems; ++track) {
        names.push_back(trackName(static_cast<std::uint32_t>(track), run.song.roles, '-') + ".wav");
    }
    // The stems take their names together at the end: what would stop one is told now.
    StemSet set(folder.string(), names);
    if (!set.checkNames(run.errors)) {
        return 1;
    }

    const InterruptSignals signals;
    Interaction interaction(run.console);
    std::uint64_t songFrames = 0;
    for (std::size_t track = 0; track < stems; ++track) {
        std::optional<OfflineSong> stem;
        try {
            stem.emplace(RenderPath::Block, renderThreads(), run.song, track);
        } catch (const std::invalid_argument& e) {
            run.errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
            return 1;
        }
        TickLoop& loop = stem->loop();
        songFrames = loop.totalFrames();
        const OutputSettings settings = {.mode = OutputMode::WavFile,
                                         .songFrames = songFrames,
                                         .declaredFrames = songFrames,
                                         .wavPath = set.path(track),
                                         .encoding = WavEncoding::Float32,
                                         .stems = &set};
        const std::string what = "stem " + std::to_string(track + 1) + " of " +
                                 std::to_string(stems) + ", " + quotedName(names[track]);
        bool quit = false;
        const int status = renderInto(run, loop, settings, signals, what, quit);
        // A signal after the last stem's last tick: the set is complete and takes its names,
        // and the run ends all the same, as with one file.
        if (status != 0 && set.whole()) {
            set.place(run.errors);
            return status;
        }
        if (status != 0) {
            // A signal after an earlier stem's last tick stops the set as one during it does.
            const std::string why =
                !set.whyShort().empty() || signals.caught() == 0
                    ? set.whyShort()
                    : std::string("interrupted by ") + InterruptSignals::name(signals.caught());
            const std::string outcome = set.stopShort();
            if (!why.empty()) {
                run.errors << "vorn: " << why << "; " << outcome << '\n' << std::flush;
            }
            return status;
        }
        if (quit && track + 1 < stems) {
            run.console.print("> Stopped: " + set.stopShort() + "\n");
            return run.console.ok() ? 0 : 1;
        }
    }
    if (!set.place(run.errors)) {
        return 1;
    }
    run.console.print("> Done rendering: " + std::to_string(stems) + " stems of " +
                      songSeconds(songFrames) + " written to " + quotedName(folder.string()) +
                      "\n");
    return run.console.ok() ? 0 : 1;
}

// --list-devices: the device's outputs, one a line, the default marked.
int listDevices(AudioOutput& output, std::ostream& out, std::ostream& errors) {
    std::string reason;
    const std::vector<DeviceOutput> outputs = output.deviceOutputs(reason);
    if (outputs.empty()) {
        errors << "vorn: no audio outputs to list: " << reason << '\n' << std::flush;
        return 1;
    }
    for (const DeviceOutput& device : outputs) {
        out << (device.isDefault ? "* " : "  ") << device.label() << '\n';
    }
    out << std::flush;
    return out ? 0 : 1;
}

}  // namespace

int runPlayer(std::span<const std::string_view> arguments, Clock& clock, AudioOutput& output,
              std::ostream& out, std::ostream& errors, Terminal& terminal, const SongHooks& song) {
    // Help, version, the MIDI export and the list of outputs answer at once, before anything is
    // built. VORN_DEVICE chooses the output as --device does.
    const char* environmentDevice = std::getenv("VORN_DEVICE");
    const CommandLine commandLine =
        parseCommandLine(arguments, environmentDevice != nullptr ? environmentDevice : "");
    for (const std::string& option : commandLine.unknownOptions) {
        errors << unknownOptionWarning(option) << '\n';
    }
    errors << std::flush;
    using Action = CommandLine::Action;
    if (commandLine.action == Action::ListDevices) {
        return listDevices(output, out, errors);
    }
    if (commandLine.action != Action::Play && commandLine.action != Action::Render &&
        commandLine.action != Action::Stems) {
        return runCommand(commandLine, song, out, errors, terminal.outputOnTerminal());
    }
    // A WAV on standard output takes it over: the messages go to standard error. On a screen
    // it would be noise that leaves the terminal in disorder.
    const bool songOnStandardOutput =
        commandLine.action == Action::Render && commandLine.renderPath == kStandardStreamPath;
    if (songOnStandardOutput && terminal.outputOnTerminal()) {
        errors << "vorn: not writing the WAV to a terminal: redirect standard output or name a "
                  "FILE\n"
               << std::flush;
        return 1;
    }

    Console console(out, errors, clock, terminal,
                    {.quiet = commandLine.quiet, .messagesOnErrors = songOnStandardOutput});
    console.print(kBanner);
    const Run run{commandLine, clock, output, out, errors, song, console};
    switch (commandLine.action) {
        case Action::Render:
            return renderSong(run);
        case Action::Stems:
            return renderStems(run);
        default:
            return play(run);
    }
}

}  // namespace Vorn
