/*
 * Fills the built-in song's hooks and runs any set of hooks in one fixed order. The synthesizer
 * comes first, then the bank, its stored sounds, the setup that reads the bank, the shared
 * automation, and last the parsed score.
 */
#include "render/start_up.h"

#include "song/score_data.h"
#include "song/song.h"
#include "song/song_credits.h"
#include "song/stored_sounds.h"
#include "song/track_roles.h"

namespace Vorn {

SongHooks SongHooks::builtIn() {
    SongHooks song;
    song.makeBank = [](Random& random) { return std::make_unique<SampleBank>(random); };
    song.loadStoredSounds = loadDeltaSamples;
    song.setup = setupSong;
    song.automation = std::make_shared<SongAutomation>();
    song.scoreBytes = builtInScore;
    song.sections = kSongSections;
    song.roles = trackRoles();
    song.title = kSongTitle;
    song.artist = kSongArtist;
    return song;
}

StartedSong startUp(const SongHooks& song) {
    StartedSong started;
    started.synthesizer = std::make_unique<Synthesizer>();
    // Each start-up makes its own Random, and only makeBank uses it.
    Random random;
    started.bank = song.makeBank(random);
    // The stored sounds go into the bank before setup receives it as const.
    song.loadStoredSounds(*started.bank);
    song.setup(*started.synthesizer, *started.bank);
    // The shared pointer is copied, so every song started from these hooks shares one automation
    // object.
    started.automation = song.automation;
    // scoreBytes is called only here; a score that fails to load throws from loadScore.
    started.score = loadScore(song.scoreBytes());
    return started;
}

}  // namespace Vorn
