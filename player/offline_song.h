// The built-in song set up as the player sets it up, without banner, console or output stage:
// what the golden test, the benchmarks and the checksum tool render into memory.
#pragma once

#include <cstdint>
#include <memory>

#include "player/player.h"
#include "player/score.h"
#include "player/tick_loop.h"
#include "samples/sample_bank.h"
#include "synth/synthesizer.h"

namespace Vorn {

class OfflineSong {
public:
    // Start-up in the player's order: synthesizer, bank, stored sounds, song set-up, score.
    // threads: 1 or 2 for the block path (see TickLoop).
    explicit OfflineSong(RenderPath path = RenderPath::Block, std::uint32_t threads = 1,
                         const SongHooks& song = SongHooks::builtIn());

    TickLoop& loop() { return *loop_; }
    Synthesizer& synthesizer() { return *synthesizer_; }

private:
    std::unique_ptr<Synthesizer> synthesizer_;
    std::unique_ptr<SampleBank> bank_;
    Score score_;
    std::shared_ptr<const Automation> automation_;
    std::unique_ptr<TickLoop> loop_;
};

}  // namespace Vorn
