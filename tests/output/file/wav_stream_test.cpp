/*
 * Checks WavStream, which writes a WAV to an ostream and puts the header, with the frame count
 * given to open, out before any sample. The first test feeds the same ticks to a WavFile and a
 * WavStream and compares their bytes. The others check that a write failure, an abandon or a short
 * frame count each leave one line on the error stream and make later calls return false.
 */
#include "output/file/wav_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "output/file/wav_file.h"
#include "tests/fakes.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::readFile;
using Testing::TempFolder;

// Blocks of a tick whose samples all differ, some beyond full scale.
std::vector<float> tickBlock(std::uint32_t tick) {
    // Each tick is 196 stereo frames of two floats. The first channel runs from -1 up to about
    // 1.14 and the second from 0.25 down to -1.7, so both pass full scale.
    std::vector<float> block;
    for (std::uint32_t f = 0; f < 196; ++f) {
        block.push_back(static_cast<float>((tick * 196 + f) % 70'000) / 32768.0f - 1.0f);
        block.push_back(0.25f - static_cast<float>(f) / 100.0f);
    }
    return block;
}

// The same blocks through the stream and into the file: the stream, its header final from the
// start, gives the bytes of the finished file.
TEST(WavStreamTest, GivesTheBytesOfTheFinishedFile) {
    constexpr std::uint32_t kTicks = 400;  // more than the pending buffer holds
    TempFolder folder;
    std::ostringstream errors;
    WavFile file((folder.path / "out.wav").string(), errors);
    ASSERT_TRUE(file.open(7'276'500));  // as -wav declares until the end
    std::ostringstream out;
    WavStream stream(out, "standard output", errors);
    // 400 ticks of 196 frames are 78,400 frames. The byte equality at the end holds only if the
    // file, opened with a larger count, finishes with a header stating these 78,400.
    ASSERT_TRUE(stream.open(kTicks * 196));
    EXPECT_EQ(out.str().size(), wavHeaderBytes(WavEncoding::Pcm16));
    for (std::uint32_t t = 0; t < kTicks; ++t) {
        ASSERT_TRUE(file.write(tickBlock(t)));
        ASSERT_TRUE(stream.write(tickBlock(t)));
    }
    ASSERT_TRUE(file.finish());
    ASSERT_TRUE(stream.finish());
    EXPECT_TRUE(stream.close());
    const auto fileBytes = readFile(folder.path / "out.wav");
    const std::string streamed = out.str();
    EXPECT_EQ(std::vector<std::uint8_t>(streamed.begin(), streamed.end()), fileBytes);
    EXPECT_EQ(errors.str(), "");
}

TEST(WavStreamTest, FailuresAreReportedOnce) {
    struct Case {
        const char* name;
        std::size_t failAfter;
        bool opens;
    };
    // A failAfter of 10 is below the 44-byte header, so open fails. With 44 + 100,000 the header
    // goes out and the failure comes among the 784,000 sample bytes that 1000 ticks need.
    const Case cases[] = {{"the header", 10, false}, {"the samples", 44 + 100'000, true}};
    for (const Case& c : cases) {
        Testing::FailingBuffer full(c.failAfter);
        std::ostream out(&full);
        std::ostringstream errors;
        WavStream stream(out, "standard output", errors);
        EXPECT_EQ(stream.open(1000 * 196), c.opens) << c.name;
        // Starting from opens skips the loop when open failed; if every write succeeded, the
        // failure must show at finish.
        bool wrote = c.opens;
        for (std::uint32_t t = 0; t < 1000 && wrote; ++t) {
            wrote = stream.write(tickBlock(t));
        }
        EXPECT_FALSE(wrote && stream.finish()) << c.name;
        EXPECT_FALSE(stream.write(tickBlock(0))) << c.name;
        EXPECT_FALSE(stream.close()) << c.name;
        EXPECT_EQ(errors.str(),
                  "vorn: cannot write the WAV to standard output: No space left on device\n")
            << c.name;
    }
}

TEST(WavStreamTest, StoppedEarlyItSaysWhatWentOut) {
    std::ostringstream out;
    std::ostringstream errors;
    WavStream stream(out, "standard output", errors);
    ASSERT_TRUE(stream.open(1000 * 196));
    for (std::uint32_t t = 0; t < 225; ++t) {
        ASSERT_TRUE(stream.write(tickBlock(t)));
    }
    stream.abandon("interrupted by SIGINT");
    EXPECT_FALSE(stream.write(tickBlock(0)));
    // 225 ticks are 44,100 frames of 4 bytes, 176,400 bytes after the 44-byte header, so abandon
    // has sent everything written before it. The 196,000 frames given to open make the 4.44 s.
    EXPECT_EQ(out.str().size(), 44u + 225u * 196 * 4);
    EXPECT_EQ(errors.str(),
              "vorn: interrupted by SIGINT; the WAV on standard output is cut short: it holds "
              "the first 1.00 s (44100 frames), its header states 4.44 s\n");
}

TEST(WavStreamTest, FewerFramesThanTheHeaderStatesFailTheFinish) {
    std::ostringstream out;
    std::ostringstream errors;
    WavStream stream(out, "standard output", errors);
    ASSERT_TRUE(stream.open(2 * 196));
    ASSERT_TRUE(stream.write(tickBlock(0)));
    // Only one of the two ticks declared was written, so finish fails and close fails after it.
    EXPECT_FALSE(stream.finish());
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(errors.str(),
              "vorn: the WAV on standard output holds 196 frames, not the 392 its header "
              "states\n");
}

}  // namespace
}  // namespace Vorn
