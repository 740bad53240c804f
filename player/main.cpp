// Program entry: builds the real clock, terminal, audio device and output stage and hands the
// command line to the player.

#include <iostream>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "output/device/system_audio_device.h"
#include "platform/clock.h"
#include "platform/descriptor_stream.h"
#include "platform/interrupt_signals.h"
#include "platform/platform_files.h"
#include "platform/thread_stacks.h"
#include "player/audio_output.h"
#include "player/player.h"

int main(int argc, char** argv) {
    Vorn::Platform::holdClosedStandardDescriptors();
    Vorn::Platform::useModestThreadStacks();
    Vorn::DescriptorStream errors(Vorn::Platform::kStandardError);
    // Stays 1 when memory runs out before the player returns, so the run then ends as a failure.
    int status = 1;
    try {
        // Skips argv[0], the program name; when argc is 0 the range is empty.
        std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        Vorn::SteadyClock clock;
        const std::unique_ptr<Vorn::Terminal> terminal = Vorn::systemTerminal();
        // The output stage writes to the same standard-error stream as main.
        Vorn::AudioOutput output(Vorn::makeSystemAudioDevice(), clock, errors);
        status = Vorn::runPlayer(arguments, clock, output, std::cout, errors, *terminal);
    } catch (const std::bad_alloc&) {
        // Only running out of memory is caught here; any other exception propagates out of main.
        errors << "vorn: out of memory\n" << std::flush;
    }
    Vorn::InterruptSignals::endLike(status);
    return status;
}
