// Prints the checksums of a whole rendering of the built-in song, for recording them in the
// golden test after an intended change of the song.
#include <cinttypes>
#include <cstdio>

#include "player/offline_song.h"
#include "tests/player/song_checksum.h"

int main() {
    Vorn::OfflineSong song;
    const Vorn::Testing::SongChecksums sums = Vorn::Testing::renderChecksums(song.loop());
    std::printf("frames %" PRIu64 "\nfloats 0x%016" PRIx64 "\nwav    0x%016" PRIx64 "\n",
                sums.frames, sums.floats, sums.wav);
    return 0;
}
