// The built-in song set up for rendering into memory.
#include "player/offline_song.h"

#include "player/solo_score.h"
#include "samples/random.h"

namespace Vorn {

// The random sequence restarts first: the tables it fills are those of a fresh process, however
// many songs were set up before in this one.
OfflineSong::OfflineSong(RenderPath path, std::uint32_t threads, const SongHooks& song,
                         std::optional<std::uint32_t> soloTrack)
    : synthesizer_(std::make_unique<Synthesizer>()), bank_((resetRandom(), song.makeBank())) {
    song.loadStoredSounds(*bank_);
    song.setup(*synthesizer_, *bank_);
    score_ = loadScore(song.scoreBytes());
    if (soloTrack) {
        score_ = soloScore(score_, *soloTrack);
    }
    loop_ = std::make_unique<TickLoop>(score_, *synthesizer_, song.automate, path,
                                       song.automateByTrack, threads);
}

}  // namespace Vorn
