#include "player/player.h"

#include <stdexcept>
#include <vector>

#include "player/score.h"
#include "song/score_data.h"
#include "song/song.h"
#include "song/stored_sounds.h"

namespace Vorn {

SongHooks SongHooks::builtIn() {
    SongHooks song;
    song.makeBank = [] { return std::make_unique<SampleBank>(); };
    song.loadStoredSounds = loadDeltaSamples;
    song.setup = setupSong;
    song.automate = applyAutomation;
    song.scoreBytes = builtInScore;
    return song;
}

namespace {

// Plays the score's events of each track as they fall due, tick by tick.
class TickLoop {
public:
    TickLoop(const Score& score, Synthesizer& synthesizer, AudioOutput& output,
             const SongHooks& song)
        : score(score),
          synthesizer(synthesizer),
          output(output),
          song(song),
          framesPerTick(samplesPerTick(score.tempo)),
          cursors(score.tracks.size(), 0),
          block(std::size_t{framesPerTick} * 2, 0.0f) {}

    // False when the output failed; the failure has been reported.
    bool run() {
        bool eventsPending = true;
        std::uint16_t tailTicks = kTailTicks;
        while (eventsPending || tailTicks != 0) {
            eventsPending = dispatchDueEvents();
            renderBlock();
            if (output.isOpen()) {
                if (!output.write(block.data(), framesPerTick * 8)) {
                    return false;
                }
                if (tick == kStartPlaybackTick && !output.wavMode) {
                    output.startPlayback();
                }
            }
            ++tick;
            // The tail counts only the ticks on which no track had anything left.
            if (!eventsPending) {
                --tailTicks;
            }
        }
        return true;
    }

private:
    // True when some track still had events at the start of this tick.
    bool dispatchDueEvents() {
        bool pending = false;
        for (std::size_t j = 0; j < score.tracks.size(); ++j) {
            const std::vector<ScoreEvent>& events = score.tracks[j];
            std::uint32_t& cursor = cursors[j];
            if (cursor < events.size()) {
                pending = true;
            }
            while (cursor < events.size() && events[cursor].tick <= tick) {
                dispatch(j, events[cursor]);
                ++cursor;
            }
        }
        return pending;
    }

    // Score tracks beyond the synthesizer's have no track to drive; their events pass unheard.
    void dispatch(std::size_t trackIndex, const ScoreEvent& event) {
        if (trackIndex >= kTrackCount) {
            return;
        }
        Track& track = synthesizer.track(static_cast<std::uint32_t>(trackIndex));
        if (event.type == ScoreEvent::kNoteOn) {
            track.noteOn(event.note, event.velocity);
        } else if (event.type == ScoreEvent::kNoteOff) {
            track.noteOff(event.note);
        }
    }

    void renderBlock() {
        for (std::uint32_t frame = 0; frame < framesPerTick; ++frame) {
            float left = 0.0f;
            float right = 0.0f;
            song.automate(synthesizer, sampleCount);
            synthesizer.render(left, right);
            block[2 * frame] = left;
            block[2 * frame + 1] = right;
            ++sampleCount;
        }
    }

    const Score& score;
    Synthesizer& synthesizer;
    AudioOutput& output;
    const SongHooks& song;
    const std::uint32_t framesPerTick;
    std::vector<std::uint32_t> cursors;
    std::vector<float> block;
    std::uint32_t tick = 0;
    std::uint32_t sampleCount = 0;  // frames rendered so far: what the automation follows
};

}  // namespace

int runPlayer(std::span<const std::string_view> arguments, Clock& clock, AudioOutput& output,
              std::ostream& out, std::ostream& errors, const SongHooks& song) {
    out << kBanner << std::flush;

    auto synthesizer = std::make_unique<Synthesizer>();
    std::unique_ptr<SampleBank> bank = song.makeBank();
    song.loadStoredSounds(*bank);
    song.setup(*synthesizer, *bank);

    // Only the exact first argument counts; anything else plays on the device.
    output.wavMode = !arguments.empty() && arguments[0] == kWavArgument;

    Score score;
    try {
        score = loadScore(song.scoreBytes());
    } catch (const std::invalid_argument& e) {
        errors << "vorn: cannot load the score: " << e.what() << '\n' << std::flush;
        return 1;
    }

    output.wavDataSize = AudioOutput::kDeclaredWavDataSize;
    if (!output.open()) {
        return 1;
    }

    const std::uint32_t startTime = clock.milliseconds();
    TickLoop loop(score, *synthesizer, output, song);
    if (!loop.run() || !output.finish()) {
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
