// Mixing aid: renders the built-in song once per track with every other track muted, writing
// track_NN.wav files (16-bit, like the player's -wav output) into the given folder, so each
// track's level can be measured (`sox track_05.wav -n stats`). The muting of the other tracks is
// being redone; until then each file holds the full mix.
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
};

// The WAV mode never touches the device.
class NoDevice : public Vorn::AudioDevice {
public:
    bool open(const Vorn::DeviceFormat&, std::string& reason) override {
        reason = "no device in this tool";
        return false;
    }
    void prepare(const float*, std::uint32_t, const Vorn::PlaybackProgress&) override {}
    bool submit(std::string&) override { return false; }
    void stop() override {}
    void release() override {}
    void close() override {}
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
        const Vorn::SongHooks song = Vorn::SongHooks::builtIn();
        char name[32];
        std::snprintf(name, sizeof name, "/track_%02u.wav", solo);
        InstantClock clock;
        NoDevice device;
        Vorn::AudioOutput output(device, std::cerr, folder + name);
        std::ostringstream quiet;
        if (Vorn::runPlayer(arguments, clock, output, quiet, std::cerr, song) != 0) {
            return 1;
        }
        std::cout << folder << name << '\n';
    }
    return 0;
}
