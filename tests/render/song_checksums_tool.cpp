// Prints the checksums of a whole rendering of the built-in song, for recording them in the
// golden test after an intended change of the song. It renders through the plain path, the
// reference; "block" as the argument renders through the block path.
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "render/offline_song.h"
#include "tests/render/song_checksum.h"

int main(int argc, char** argv) {
    const bool block = argc > 1 && std::string_view(argv[1]) == "block";
    Vorn::OfflineSong song(block ? Vorn::RenderPath::Block : Vorn::RenderPath::Plain);
    const Vorn::Testing::SongChecksums sums = Vorn::Testing::renderChecksums(song.loop());
    std::printf("frames %" PRIu64 "\nfloats 0x%016" PRIx64 "\nwav    0x%016" PRIx64 "\n",
                sums.frames, sums.floats, sums.wav);
    return 0;
}
