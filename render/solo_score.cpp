/*
 * Copies the score and sets the note-on velocity of every other track to 0. Ticks, notes and
 * note-offs stay unchanged, so voice use matches the full mix.
 */
#include "render/solo_score.h"

#include <stdexcept>
#include <string>

namespace Vorn {

Score soloScore(const Score& score, std::size_t soloTrack) {
    // Checked before the copy. The message names both the index asked for and the number of
    // tracks.
    if (soloTrack >= score.tracks.size()) {
        throw std::out_of_range("no track " + std::to_string(soloTrack) +
                                " to solo in a score of " + std::to_string(score.tracks.size()));
    }
    Score solo = score;
    for (std::size_t t = 0; t < solo.tracks.size(); ++t) {
        if (t == soloTrack) {
            continue;
        }
        for (ScoreEvent& event : solo.tracks[t]) {
            if (event.type == ScoreEvent::kNoteOn) {
                event.velocity = 0;  // a gain of 0: the voice runs, silent
            }
        }
    }
    return solo;
}

}  // namespace Vorn
