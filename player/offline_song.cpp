/*
 * Starts the song through startUp, then builds a TickLoop over its score, synthesizer and
 * automation.
 */
#include "player/offline_song.h"

namespace Vorn {

OfflineSong::OfflineSong(RenderPath path, std::uint32_t threads, const SongHooks& song)
    : started(startUp(song)),
      loop_(std::make_unique<TickLoop>(started.score, *started.synthesizer, *started.automation,
                                       path, threads)) {}

}  // namespace Vorn
