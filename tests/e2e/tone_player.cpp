// The real player, clock and audio device with a small test song of sawtooth notes in place
// of the built-in one: it gives the end-to-end device test audible, varied frames to compare
// while the built-in song is still being composed.

#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "output/device/system_audio_device.h"
#include "platform/clock.h"
#include "platform/descriptor_stream.h"
#include "platform/interrupt_signals.h"
#include "platform/platform_files.h"
#include "player/audio_output.h"
#include "player/player.h"
#include "tests/fakes.h"

namespace {

std::vector<std::uint8_t> toneScore() {
    // Two tracks of eighth notes (48 ticks) over three seconds, at tempo 140.
    Vorn::Testing::ScoreBuilder b(2, 140);
    const std::uint8_t melody[] = {60, 64, 67, 72, 71, 67, 64, 62, 60, 65, 69, 72, 74, 72, 67, 60};
    b.track(2 * 16);
    for (std::uint8_t note : melody) {
        b.noteOn(0, note, 110).noteOff(48, note);
    }
    b.track(2 * 8);
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t bass = i % 2 == 0 ? 36 : 43;
        b.noteOn(0, bass, 90).noteOff(96, bass);
    }
    return b.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    Vorn::Platform::holdClosedStandardDescriptors();
    Vorn::DescriptorStream errors(Vorn::Platform::kStandardError);
    const std::vector<std::uint8_t> score = toneScore();
    Vorn::SongHooks song;
    song.makeBank = [](Vorn::Random&) {
        return std::make_unique<Vorn::SampleBank>(Vorn::SampleBank::Empty{});
    };
    song.loadStoredSounds = [](Vorn::SampleBank&) {};
    song.setup = [](Vorn::Synthesizer& synthesizer, const Vorn::SampleBank&) {
        synthesizer.track(0).setInstrument(std::make_unique<Vorn::Testing::Saw>());
        synthesizer.track(1).setInstrument(std::make_unique<Vorn::Testing::Saw>());
        synthesizer.track(1).setParameter(Vorn::Track::kPan, 0.2f);
    };
    song.scoreBytes = [&score] { return std::span<const std::uint8_t>(score); };

    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Vorn::SteadyClock clock;
    Vorn::AudioOutput output(Vorn::makeSystemAudioDevice(), clock, errors);
    const std::unique_ptr<Vorn::Terminal> terminal = Vorn::systemTerminal();
    const int status =
        Vorn::runPlayer(arguments, clock, output, std::cout, errors, *terminal, song);
    Vorn::InterruptSignals::endLike(status);
    return status;
}
