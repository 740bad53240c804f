// Golden test of the whole song: every optimisation of the render path must leave each rendered
// float, and so the WAV file, bit for bit as the plain frame-by-frame implementation made them.
//
// To re-record after an intended change of the song (score, sounds, set-up), build and run
//   build/release/tests/player/song_checksums
// (it renders through the plain path) and copy its three lines into kGolden below, on each
// target (under qemu-aarch64 and Wine for the cross builds; see the README).
#include <gtest/gtest.h>

#include "render/offline_song.h"
#include "tests/lanes_widths.h"
#include "tests/render/song_checksum.h"

namespace Vorn {
namespace {

using Testing::SongChecksums;

// Each target's own record, chosen when it is compiled, so that a change on any of them is
// caught. They agree today: the one difference found between the targets' C libraries (sin and
// cos a tiny step from a quarter turn, see fftStageStart) is kept out of what the song computes.
#if defined(_WIN32) && defined(__x86_64__)  // Windows on x86-64 (MinGW-w64)
constexpr SongChecksums kGolden = {
    .frames = 6311396,  // 143.1 s at 44,100 Hz
    .floats = 0xb83b8cb84b5ce749ull,
    .wav = 0x8eb68d35c7c6ceceull,
};
#elif defined(__aarch64__)  // ARM Linux, 64-bit
constexpr SongChecksums kGolden = {
    .frames = 6311396,
    .floats = 0xb83b8cb84b5ce749ull,
    .wav = 0x8eb68d35c7c6ceceull,
};
#elif defined(__x86_64__)   // Linux on x86-64: where the song was recorded first
constexpr SongChecksums kGolden = {
    .frames = 6311396,
    .floats = 0xb83b8cb84b5ce749ull,
    .wav = 0x8eb68d35c7c6ceceull,
};
#else
#error "no golden checksums recorded for this target: run song_checksums there and add them"
#endif

void expectGolden(const SongChecksums& sums) {
    EXPECT_EQ(sums.frames, kGolden.frames);
    EXPECT_EQ(sums.floats, kGolden.floats) << std::hex << "floats 0x" << sums.floats;
    EXPECT_EQ(sums.wav, kGolden.wav) << std::hex << "wav 0x" << sums.wav;
}

// The reference: what every optimisation is measured against.
TEST(GoldenSong, PlainPathRendersTheRecordedBits) {
    OfflineSong song(RenderPath::Plain);
    expectGolden(Testing::renderChecksums(song.loop()));
}

TEST(GoldenSong, BlockPathRendersTheRecordedBits) {
    OfflineSong song(RenderPath::Block, 1);
    expectGolden(Testing::renderChecksums(song.loop()));
}

TEST(GoldenSong, BlockPathOnTwoThreadsRendersTheRecordedBits) {
    OfflineSong song(RenderPath::Block, 2);
    expectGolden(Testing::renderChecksums(song.loop()));
}

// The tests above run the widest lanes the processor has; where those are the wide ones, the base
// lanes must render the same bits too.
TEST(GoldenSong, BlockPathInTheBaseLanesRendersTheRecordedBits) {
    const Testing::StartUpWidthAfterwards restore;
    Lanes::useWidth(Lanes::Width::Base);
    OfflineSong song(RenderPath::Block, 1);
    expectGolden(Testing::renderChecksums(song.loop()));
}

}  // namespace
}  // namespace Vorn
