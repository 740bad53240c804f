// The built-in song set up for rendering into memory.
#include "player/offline_song.h"

#include "samples/random.h"

namespace Vorn {

// The random sequence restarts first: the tables it fills are those of a fresh process, however
// many songs were set up before in this one.
OfflineSong::OfflineSong(RenderPath path, std::uint32_t threads, const SongHooks& song)
    : synthesizer_(std::make_unique<Synthesizer>()),
      bank_((resetRandom(), song.makeBank())),
      automation_(song.automation) {
    song.loadStoredSounds(*bank_);
    song.setup(*synthesizer_, *bank_);
    score_ = loadScore(song.scoreBytes());
    loop_ = std::make_unique<TickLoop>(score_, *synthesizer_, *automation_, path, threads);
}

}  // namespace Vorn
