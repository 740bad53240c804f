// Program entry: builds the real clock, audio device and output stage and hands the command
// line to the player.
#include <iostream>
#include <string_view>
#include <vector>

#include "player/audio_output.h"
#include "player/clock.h"
#include "player/player.h"
#include "player/system_audio_device.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Vorn::SteadyClock clock;
    const auto device = Vorn::makeSystemAudioDevice();
    Vorn::AudioOutput output(*device, std::cerr);
    return Vorn::runPlayer(arguments, clock, output, std::cout, std::cerr);
}
