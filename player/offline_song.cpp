// The built-in song set up for rendering into memory.
#include "player/offline_song.h"

namespace Vorn {

OfflineSong::OfflineSong(const SongHooks& song)
    : synthesizer_(std::make_unique<Synthesizer>()), bank_(song.makeBank()) {
    song.loadStoredSounds(*bank_);
    song.setup(*synthesizer_, *bank_);
    score_ = loadScore(song.scoreBytes());
    loop_ = std::make_unique<TickLoop>(score_, *synthesizer_, song.automate);
}

}  // namespace Vorn
