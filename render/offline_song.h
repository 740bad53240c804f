// A song started as the player starts it, without banner, console or output stage, with a tick
// loop to render it into memory: what the golden test, the benchmarks and the checksum tool use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "render/start_up.h"
#include "render/tick_loop.h"

namespace Vorn {

class OfflineSong {
public:
    // threads: 1 or 2 for the block path (see TickLoop). With soloTrack, that track of the score
    // plays alone (see soloScore). Throws as startUp does.
    explicit OfflineSong(RenderPath path = RenderPath::Block, std::uint32_t threads = 1,
                         const SongHooks& song = SongHooks::builtIn(),
                         std::optional<std::uint32_t> soloTrack = std::nullopt);

    TickLoop& loop() { return *loop_; }
    Synthesizer& synthesizer() { return *started.synthesizer; }

private:
    StartedSong started;
    std::unique_ptr<TickLoop> loop_;
};

}  // namespace Vorn
