#include "song/song.h"

namespace Vorn {

// Provisional until the song's set-up lands: the tracks stay empty and nothing moves.
void setupSong(Synthesizer&, const SampleBank&) {}

void applyAutomation(Synthesizer&, std::uint32_t) {}

}  // namespace Vorn
