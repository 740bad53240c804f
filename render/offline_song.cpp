/*
 * Starts the song and may swap in the solo score before building the loop. The loop's cursor keeps
 * the score by reference, so started is declared before loop_.
 */
#include "render/offline_song.h"

#include "render/solo_score.h"

namespace Vorn {

OfflineSong::OfflineSong(RenderPath path, std::uint32_t threads, const SongHooks& song,
                         std::optional<std::uint32_t> soloTrack)
    : started(startUp(song)) {
    if (soloTrack) {
        started.score = soloScore(started.score, *soloTrack);
    }
    // The loop is built only after the score is final, so it reads the soloed events.
    loop_ = std::make_unique<TickLoop>(started.score, *started.synthesizer, *started.automation,
                                       path, threads);
}

}  // namespace Vorn
