// Mixing aid: renders the built-in song once per track with every other track muted, writing
// track_NN.wav files (16-bit, like the player's -wav output) into the given folder, so each
// track's level can be measured (`sox track_05.wav -n stats`). Muting only sets the other
// tracks' volumes to 0 after the automation, so every voice and effect runs as in the full mix.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "player/audio_output.h"
#include "player/clock.h"
#include "player/player.h"
#include "song/song.h"

namespace {

// Renders as fast as it can: nothing waits for playback.
class InstantClock : public Vorn::Clock {
public:
    std::uint32_t milliseconds() override { return 0; }
    void sleepMilliseconds(std::uint32_t) override {}
    bool waitUntil(const std::atomic<bool>& done, std::uint32_t) override { return done.load(); }
};

constexpr std::uint32_t kSongTracks = 13;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: solo_tracks OUTPUT_FOLDER [TRACK...]\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::uint32_t> tracks;
    for (int i = 2; i < argc; ++i) {
        tracks.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    }
    if (tracks.empty()) {
        for (std::uint32_t t = 0; t < kSongTracks; ++t) {
            tracks.push_back(t);
        }
    }

    const std::vector<std::string_view> arguments = {"-wav"};
    for (const std::uint32_t solo : tracks) {
        Vorn::SongHooks song = Vorn::SongHooks::builtIn();
        song.automate = [solo](Vorn::Synthesizer& synthesizer, std::uint32_t sampleCount) {
            Vorn::applyAutomation(synthesizer, sampleCount);
            for (std::uint32_t t = 0; t < Vorn::kTrackCount; ++t) {
                if (t != solo) {
                    synthesizer.track(t).setParameter(Vorn::Track::kVolume, 0.0f);
                }
            }
        };
        char name[32];
        std::snprintf(name, sizeof name, "/track_%02u.wav", solo);
        InstantClock clock;
        // The WAV mode never touches a device.
        Vorn::AudioOutput output(nullptr, clock, std::cerr, folder + name);
        std::ostringstream quiet;
        if (Vorn::runPlayer(arguments, clock, output, quiet, std::cerr, song) != 0) {
            return 1;
        }
        std::cout << folder << name << '\n';
    }
    return 0;
}
