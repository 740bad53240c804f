// The tick loop's block path against its plain one on a short score at a slow tempo, whose
// ticks are longer than an effect block: the built-in song's instruments, chains and
// automation, rendered frame by frame, track by track, and on two threads (however the tracks
// are split between them), give the same bits, whether the automation moves or holds still.
#include "render/tick_loop.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "render/offline_song.h"
#include "samples/random.h"
#include "song/song.h"
#include "tests/allocation_counter.h"
#include "tests/fakes.h"

namespace Vorn {
namespace {

// Every track of the song plays a few overlapping notes.
std::vector<std::uint8_t> shortScore() {
    Testing::ScoreBuilder score(13, 47);  // 586 frames per tick
    for (std::int32_t t = 0; t < 13; ++t) {
        score.track(6);
        const auto note = static_cast<std::uint8_t>(40 + 3 * t);
        score.noteOn(static_cast<std::uint16_t>(t), note, 100)
            .noteOn(7, static_cast<std::uint8_t>(note + 7), 60)
            .noteOff(20, note)
            .noteOn(3, static_cast<std::uint8_t>(note + 12), 127)
            .noteOff(15, static_cast<std::uint8_t>(note + 7))
            .noteOff(9, static_cast<std::uint8_t>(note + 12));
    }
    return score.bytes;
}

// Renders the short score from a song position.
std::vector<float> render(RenderPath path, std::uint32_t threads, std::uint32_t shiftFrames,
                          std::function<std::uint32_t(std::uint32_t)> splitSchedule = {}) {
    const std::vector<std::uint8_t> bytes = shortScore();
    SongHooks song = SongHooks::builtIn();
    song.scoreBytes = [&bytes] { return std::span<const std::uint8_t>(bytes); };
    song.automation = std::make_shared<Testing::ShiftedAutomation>(shiftFrames);
    OfflineSong offline(path, threads, song);
    offline.loop().setSplitSchedule(std::move(splitSchedule));
    std::vector<float> out;
    std::vector<float> block(std::size_t{offline.loop().framesPerTick()} * 2);
    while (offline.loop().renderTick(block.data())) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(TickLoopTest, BlockPathGivesThePlainBitsWithTicksLongerThanABlock) {
    // The short score lasts 14.5 s. Song positions where the automation moves throughout, where
    // the rise ends (57.3 s), and across the whole fade-out (126 s to 131 s).
    for (const std::uint32_t shiftFrames : {1'250'000u, 2'300'000u, 5'500'000u}) {
        const std::vector<float> plain = render(RenderPath::Plain, 1, shiftFrames);
        // The last note-off falls on tick 12 + 54; then the tail.
        ASSERT_EQ(plain.size(), std::size_t{(12 + 54 + 1 + 1024) * 586 * 2});
        bool sounding = false;
        for (float x : plain) {
            sounding = sounding || x != 0.0f;
        }
        EXPECT_TRUE(sounding) << shiftFrames;
        for (const std::uint32_t threads : {1u, 2u}) {
            const std::vector<float> block = render(RenderPath::Block, threads, shiftFrames);
            ASSERT_EQ(block.size(), plain.size());
            EXPECT_EQ(std::memcmp(block.data(), plain.data(), plain.size() * sizeof(float)), 0)
                << threads << " thread(s) from frame " << shiftFrames;
        }
        // Tracks change threads both ways, several at a time, and either thread holds them all.
        const auto schedule = [](std::uint32_t chunk) {
            constexpr std::array<std::uint32_t, 7> kBoundaries = {8, 0, 13, 5, 16, 3, 12};
            return kBoundaries[chunk % kBoundaries.size()];
        };
        const std::vector<float> moving = render(RenderPath::Block, 2, shiftFrames, schedule);
        ASSERT_EQ(moving.size(), plain.size());
        EXPECT_EQ(std::memcmp(moving.data(), plain.data(), plain.size() * sizeof(float)), 0)
            << "tracks changing threads from frame " << shiftFrames;
    }
}

TEST(TickLoopTest, RenderingATickAllocatesNothing) {
    for (const std::uint32_t threads : {1u, 2u}) {
        OfflineSong song(RenderPath::Block, threads);
        std::vector<float> block(std::size_t{song.loop().framesPerTick()} * 2);
        song.loop().renderTick(block.data());
        Testing::AllocationScope scope;
        for (int tick = 0; tick < 200; ++tick) {
            song.loop().renderTick(block.data());
        }
        EXPECT_EQ(scope.allocations(), 0u) << threads << " thread(s)";
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_TEST_SANITIZED 1
#endif

#if defined(__linux__) && !defined(VORN_TEST_SANITIZED)
// Where the second thread cannot start (here a limit on the address space, as `ulimit -v` sets,
// leaves no room for its stack), the loop renders on the calling thread alone, with the same
// bits. The limit is set in a child process, just above what the process already holds.
TEST(TickLoopTest, SecondThreadThatCannotStartLeavesTheBitsAlone) {
    constexpr std::uint32_t kShiftFrames = 1'250'000;
    const std::vector<float> plain = render(RenderPath::Plain, 1, kShiftFrames);
    const std::vector<std::uint8_t> bytes = shortScore();
    SongHooks song = SongHooks::builtIn();
    song.scoreBytes = [&bytes] { return std::span<const std::uint8_t>(bytes); };
    song.automation = std::make_shared<Testing::ShiftedAutomation>(kShiftFrames);
    OfflineSong offline(RenderPath::Block, 2, song);
    std::vector<float> out;
    out.reserve(plain.size());
    std::vector<float> block(std::size_t{offline.loop().framesPerTick()} * 2);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
            ::_exit(4);
        }
        std::fclose(statm);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        // A megabyte to spare: less than any thread's stack.
        limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (1 << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            while (offline.loop().renderTick(block.data())) {
                out.insert(out.end(), block.begin(), block.end());
            }
        } catch (...) {
            ::_exit(5);  // never back into the test program's own run
        }
        bool limited = false;
        try {
            std::thread probe([] {});
            probe.join();
        } catch (const std::system_error&) {
            limited = true;
        }
        const bool same = out.size() == plain.size() &&
                          std::memcmp(out.data(), plain.data(), plain.size() * sizeof(float)) == 0;
        ::_exit(!limited ? 3 : same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "the address-space limit does not hold here (an emulator ignores it)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other bits; 4: no /proc/self/statm; 5: it threw";
}
#endif

}  // namespace
}  // namespace Vorn
