/*
 * Tests WavFile, which writes interleaved stereo floats as 16-bit or 32-bit float WAV under a name
 * beside the target and moves it onto the target only on finish. open takes a declared frame
 * count, and the header states that count while writing. Finish or abandon rewrites the header
 * with the true counts. A stop by a signal or a failed write keeps the whole frames written, under
 * the target name if nothing holds it, or else as base.partial.wav beside the older file. The
 * tests read files back byte by byte with le32, wavHeader and toPcm16, and compare the exact text
 * sent to the error stream.
 */
#include "output/file/wav_file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/quoted_name.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

#if !defined(_WIN32)
using Testing::FileSizeLimit;
#endif
using Testing::le32;
using Testing::rampBlock;
using Testing::readFile;
using Testing::TempFolder;

// The file's bytes must be a header stating exactly frames frames, then those ramp frames.
void expectRampFile(const std::filesystem::path& path, std::uint32_t frames) {
    const auto bytes = readFile(path);
    // 44 header bytes plus 4 bytes per frame, for two 16-bit samples, so 500 frames make 2,044
    // bytes.
    ASSERT_EQ(bytes.size(), 44u + 4u * frames) << path;
    // The header is rebuilt for exactly frames frames, so a header that still states the count
    // declared at open fails here.
    const auto header = wavHeader(WavEncoding::Pcm16, frames);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    const auto ramp = rampBlock(0, frames);
    for (std::uint32_t i = 0; i < 2 * frames; ++i) {
        const auto value = static_cast<std::uint16_t>(toPcm16(ramp[i]));
        // Samples are little-endian, low byte first. The cast to uint16 makes a negative sample
        // compare as its two's complement, so -1 is 0xFFFF.
        ASSERT_EQ(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8, value) << "sample " << i;
    }
}

TEST(WavFileTest, TakesTheNameOnlyWhenCompleteWithTrueSizes) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ofstream(path) << "a file of an earlier run";
    std::ostringstream errors;
    {
        WavFile file(path.string(), errors);
        // Declares 7,276,500 frames, and the header written during rendering states 29,106,000
        // data bytes at offset 40 before any frame exists.
        ASSERT_TRUE(file.open(7'276'500));
        const float block[] = {0.5f, -0.5f, 1.0f, -2.0f, 0.0f, 0.25f};
        // Three frames. The second frame holds 1.0 and -2.0, so clamping is tested on both sides.
        ASSERT_TRUE(file.write(block));
        // Written beside the name, with the declared header; the earlier file is untouched.
        const auto names = folder.names();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "out.wav");
        EXPECT_TRUE(names[1].starts_with("out.wav.")) << names[1];
        EXPECT_EQ(le32(readFile(folder.path / names[1]), 40), 29'106'000u);
        EXPECT_EQ(readFile(path).size(), 24u);

        ASSERT_TRUE(file.finish());
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
        // 0.5 gives 0x3FFF (16,383 from 16,383.5) and 0.25 gives 0x1FFF (8,191 from 8,191.75), so
        // the fraction is dropped. -2.0 is clamped to -32,767 (0x8001), not -32,768.
        const std::vector<std::uint8_t> samples = {0xFF, 0x3F, 0x01, 0xC0, 0xFF, 0x7F,
                                                   0x01, 0x80, 0x00, 0x00, 0xFF, 0x1F};
        const auto header = wavHeader(WavEncoding::Pcm16, 3);
        auto expected = std::vector<std::uint8_t>(header.begin(), header.end());
        expected.insert(expected.end(), samples.begin(), samples.end());
        EXPECT_EQ(readFile(path), expected);
        // close after finish leaves every byte as it was.
        EXPECT_TRUE(file.close());
        EXPECT_EQ(readFile(path), expected);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(errors.str(), "");
}

// A float file holds every float bit for bit, unclamped, and the true sizes once finished.
TEST(WavFileTest, FloatFileKeepsEveryBit) {
    TempFolder folder;
    const auto path = folder.path / "stem.wav";
    std::ostringstream errors;
    WavFile file(path.string(), errors, WavEncoding::Float32);
    // A declared count of 0 frames is accepted, and the true sizes are written at finish.
    ASSERT_TRUE(file.open(0));
    std::vector<float> samples = {0.5f,
                                  -0.5f,
                                  2.5f,
                                  -7.0f,
                                  -0.0f,
                                  1e-30f,
                                  std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
    // Over 64 KiB: the samples also go out through the pending buffer's writes.
    for (int i = 0; i < 20'000; ++i) {
        samples.push_back(static_cast<float>(i) / 3.0f);
    }
    ASSERT_TRUE(file.write(samples));
    ASSERT_TRUE(file.finish());
    EXPECT_TRUE(file.close());
    const auto bytes = readFile(path);
    // 20,008 floats of 4 bytes make 80,032 data bytes, above 65,536.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size()) * 4;
    // The float header is 58 bytes, 14 more than the 16-bit header's 44. It carries a fact chunk
    // with the frame count at offset 46, and the data size at offset 54.
    ASSERT_EQ(bytes.size(), 58u + dataBytes);
    const auto header = wavHeader(WavEncoding::Float32, samples.size() / 2);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Samples are compared as bit patterns, so -0.0 must differ from 0.0 and the NaN must keep
        // its exact bits, which a float comparison would never accept.
        ASSERT_EQ(le32(bytes, 58 + 4 * i), std::bit_cast<std::uint32_t>(samples[i]))
            << "sample " << i;
    }
    EXPECT_EQ(errors.str(), "");
}

TEST(WavFileTest, AbandonedFloatFileCountsItsFrames) {
    TempFolder folder;
    const auto path = folder.path / "stem.wav";
    std::ostringstream errors;
    WavFile file(path.string(), errors, WavEncoding::Float32);
    // The header declares 7,276,500 frames while writing. abandon must replace both the fact frame
    // count and the data size with the 4,410 frames actually written.
    ASSERT_TRUE(file.open(7'276'500));
    ASSERT_TRUE(file.write(rampBlock(0, 4410)));
    file.abandon("interrupted by SIGINT");
    // 4,410 frames at 44,100 Hz is 0.10 s, and the WAV message adds the frame count. With no older
    // file, the partial file takes the name itself and is already there before close.
    EXPECT_EQ(errors.str(), "vorn: interrupted by SIGINT; " + path.string() +
                                " is partial: it holds the first 0.10 s (4410 frames)\n");
    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 58u + 4410u * 8);
    EXPECT_EQ(le32(bytes, 46), 4410u);      // fact: frames
    EXPECT_EQ(le32(bytes, 54), 4410u * 8);  // data size
}

TEST(WavFileTest, LongSongsGoOutInLargeWritesAndStayExact) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ostringstream errors;
    WavFile file(path.string(), errors);
    ASSERT_TRUE(file.open(0));
    // 200 blocks of a tick: more than the pending buffer holds, and not a multiple of it.
    constexpr std::uint32_t kTick = 196;
    // Each block continues the ramp where the last one stopped, so a lost, repeated or reordered
    // flush of the pending buffer shows up in expectRampFile.
    for (std::uint32_t t = 0; t < 200; ++t) {
        ASSERT_TRUE(file.write(rampBlock(t * kTick, kTick)));
    }
    ASSERT_TRUE(file.finish());
    // 200 × 196 = 39,200 frames, or 156,800 data bytes.
    expectRampFile(path, 200 * kTick);
    EXPECT_EQ(errors.str(), "");
}

TEST(WavFileTest, TwoRunsInOneFolderKeepTheirFilesApart) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ostringstream errors;
    WavFile first(path.string(), errors);
    WavFile second(path.string(), errors);
    // Both opens succeed on the same name, so each run writes under its own temporary name.
    ASSERT_TRUE(first.open(0));
    ASSERT_TRUE(second.open(0));
    ASSERT_TRUE(first.write(rampBlock(0, 300)));
    ASSERT_TRUE(second.write(std::vector<float>(2 * 1000, 0.75f)));
    ASSERT_TRUE(first.finish());
    // The first finish takes the name while the second run is still writing.
    expectRampFile(path, 300);
    // The second run, stopped in its turn, keeps its partial file beside the first's.
    second.abandon("interrupted by SIGINT");
    // The second run's stop must leave the first run's finished file exactly as it was.
    expectRampFile(path, 300);
    const auto bytes = readFile(folder.path / "out.partial.wav");
    // 1,000 frames make 4,000 data bytes, and the same size is stated at offset 40.
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    EXPECT_EQ(le32(bytes, 40), 4000u);
    EXPECT_EQ(bytes[44], 0xFF);
    EXPECT_EQ(bytes[45], 0x5F);  // 0.75 * 32767 = 24575
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.partial.wav", "out.wav"}));
    EXPECT_EQ(errors.str(), "vorn: interrupted by SIGINT; the older " + path.string() +
                                " is kept, and " + (folder.path / "out.partial.wav").string() +
                                " is partial: it holds the first 0.02 s (1000 frames)\n");
}

// Stopped short by a signal or a failed write, a file keeps the whole frames it holds under a
// true header: under its name where nothing had it, else beside the older file, which stays as
// it was. Names in the message are quoted as the system's tools quote them, on one line.
TEST(WavFileTest, PartialFileNeverReplacesAnOlderOne) {
    struct Case {
        const char* name;
        std::string fileName;
        bool older;
        bool failedWrite;  // else a signal
        // The place where the kept file is expected, relative to the folder.
        std::string partialName;
    };
    const std::vector<Case> cases = {
        {"signal, no older file", "out.wav", false, false, "out.wav"},
        {"signal, an older file", "out.wav", true, false, "out.partial.wav"},
#if !defined(_WIN32)
        // Windows names cannot hold a newline.
        {"signal, a name to quote", "my\nsong.wav", true, false, "my\nsong.partial.wav"},
        {"failed write, no older file", "out.wav", false, true, "out.wav"},
        {"failed write, an older file", "out.wav", true, true, "out.partial.wav"},
#endif
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const auto path = folder.path / c.fileName;
        if (c.older) {
            std::ofstream(path) << "a complete file of an earlier run";
        }
        std::ostringstream errors;
        WavFile file(path.string(), errors);
        ASSERT_TRUE(file.open(7'276'500)) << c.name;
        std::string why = "interrupted by SIGHUP";
        if (c.failedWrite) {
#if !defined(_WIN32)
            // The first large write stops inside a frame: 10,000 whole frames reach the file.
            Testing::FileSizeLimit limit(44 + 40'002);
            bool wrote = true;
            for (std::uint32_t f = 0; f < 40'000 && wrote; f += 196) {
                wrote = file.write(rampBlock(f, 196));
            }
            EXPECT_FALSE(wrote) << c.name;
            // why only builds the expected text; the file prints the failure itself.
            why = "cannot write " + quotedName(path.string()) + ": File too large";
#endif
        } else {
            ASSERT_TRUE(file.write(rampBlock(0, 10'000))) << c.name;
            // Only the signal cases call abandon; after a failed write, the file reports the
            // failure and keeps the partial file on its own.
            file.abandon(why);
        }
        // close returns false after a failed write and true after a signal.
        EXPECT_EQ(file.close(), !c.failedWrite) << c.name;
        expectRampFile(folder.path / c.partialName, 10'000);
        // 10,000 / 44,100 = 0.2268 s, printed as 0.23.
        const std::string held = "is partial: it holds the first 0.23 s (10000 frames)\n";
        if (c.older) {
            EXPECT_EQ(readFile(path).size(), 33u) << c.name;
            EXPECT_EQ(errors.str(), "vorn: " + why + "; the older " + quotedName(path.string()) +
                                        " is kept, and " +
                                        quotedName((folder.path / c.partialName).string()) + " " +
                                        held)
                << c.name;
            EXPECT_EQ(folder.names().size(), 2u) << c.name;
        } else {
            // With no older file, a failed write says the file, because its name already appears
            // in the cannot write part; a signal names the file by its quoted name.
            EXPECT_EQ(errors.str(),
                      "vorn: " + why + "; " +
                          (c.failedWrite ? std::string("the file") : quotedName(path.string())) +
                          " " + held)
                << c.name;
            EXPECT_EQ(folder.names().size(), 1u) << c.name;
        }
        const std::string message = errors.str();
        // There is one newline in all, so a name that holds a newline must be quoted, not written
        // out raw.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.name;
    }
}

#if !defined(_WIN32)
// A name that is a symbolic link: the file it names is replaced, with its permission bits, and
// the link stays; through a link to a folder the file cannot be made.
TEST(WavFileTest, LinksLeadToTheFileTheyName) {
    TempFolder folder;
    // The finished file is read back at real/song.wav, which shows the frames went through
    // link.wav to the file it names.
    Testing::makeLinkedFile(folder.path, "song.wav", "link.wav");
    // folder.wav is a link to the directory real.
    std::filesystem::create_symlink("real", folder.path / "folder.wav");
    std::ostringstream errors;
    WavFile file((folder.path / "link.wav").string(), errors);
    ASSERT_TRUE(file.open(0));
    ASSERT_TRUE(file.write(rampBlock(0, 500)));
    ASSERT_TRUE(file.finish());
    EXPECT_TRUE(file.close());
    Testing::expectReplacedThroughLink(folder.path, "song.wav", "link.wav");
    expectRampFile(folder.path / "real" / "song.wav", 500);
    WavFile onFolder((folder.path / "folder.wav").string(), errors);
    // Refused at open, because the link's target is a directory.
    EXPECT_FALSE(onFolder.open(0));
    EXPECT_EQ(errors.str(), "vorn: cannot create " + (folder.path / "folder.wav").string() +
                                ": Is a directory\n");
    // No temporary name is left after the finish or the refused open.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder.wav", "link.wav", "real"}));
}
#endif

#if !defined(_WIN32)
TEST(WavFileTest, UncreatableFileIsReportedAtOnce) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* reason;
        bool rootIgnores;  // permissions do not stop root
    };
    std::filesystem::create_directory(folder.path / "taken.wav");
    std::filesystem::create_directory(folder.path / "locked");
    // The owner may read and enter this folder but not create in it, so no new name can be made
    // inside.
    std::filesystem::permissions(folder.path / "locked", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
    std::ofstream(folder.path / "readonly.wav") << "keep";
    std::filesystem::permissions(folder.path / "readonly.wav", std::filesystem::perms::owner_read);
    const Case cases[] = {
        {"missing folder", folder.path / "missing" / "out.wav", "No such file or directory", false},
        {"a folder of that name", folder.path / "taken.wav", "Is a directory", false},
        {"a read-only folder", folder.path / "locked" / "out.wav", "Permission denied", true},
        {"a read-only file", folder.path / "readonly.wav", "Permission denied", true},
    };
    for (const Case& c : cases) {
        // Root passes permission checks, so the two permission cases are skipped when running as
        // root.
        if (c.rootIgnores && ::geteuid() == 0) {
            continue;
        }
        std::ostringstream errors;
        WavFile file(c.path.string(), errors);
        EXPECT_FALSE(file.open(7'276'500)) << c.name;
        // After a refused open, write is refused as well.
        EXPECT_FALSE(file.write(rampBlock(0, 10))) << c.name;
        EXPECT_EQ(errors.str(), "vorn: cannot create " + c.path.string() + ": " + c.reason + "\n")
            << c.name;
        EXPECT_FALSE(file.close()) << c.name;
    }
    // The read-only file still holds its 4 bytes, so refusing it at open left it unchanged.
    EXPECT_EQ(readFile(folder.path / "readonly.wav").size(), 4u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"locked", "readonly.wav", "taken.wav"}));
}
#endif

#if !defined(_WIN32)
// Writes that stop short, as on a full disk: the whole frames that reached the file are kept
// under the name with a header that states them, and the rest is never claimed.
TEST(WavFileTest, FailedWritesKeepATruthfulPartialFile) {
    struct Case {
        const char* name;
        rlim_t limitBytes;     // how large the file may grow
        std::uint32_t frames;  // written in blocks of 196
        bool failsBeforeFinish;
        std::uint32_t keptFrames;  // 0: nothing kept
    };
    // midway keeps 10,000 frames from 44 + 40,002 bytes. In at the end, 1,000 frames (4,000 bytes)
    // wait in the pending buffer until finish, and 3,000 bytes hold 750 frames. With only the 44
    // header bytes allowed, no frame fits and nothing is kept.
    const Case cases[] = {
        // The first large write stops inside a frame: the half frame is cut off.
        {"midway", 44 + 40'002, 40'000, true, 10'000},
        // Everything fits the pending buffer: only the write at the end fails.
        {"at the end", 44 + 3'000, 1'000, false, 750},
        {"no sample fits", 44, 40'000, true, 0},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const auto path = folder.path / "out.wav";
        std::ostringstream errors;
        WavFile file(path.string(), errors);
        bool wrote = true;
        bool finished = false;
        {
            // The limit also covers open, so the 44-byte header must fit within it.
            FileSizeLimit limit(c.limitBytes);
            ASSERT_TRUE(file.open(7'276'500)) << c.name;
            for (std::uint32_t f = 0; f < c.frames && wrote; f += 196) {
                // std::min shortens the last block when frames is not a multiple of 196, so 1,000
                // frames end with a block of 20.
                wrote = file.write(rampBlock(f, std::min(196u, c.frames - f)));
            }
            // finished ends false in all three cases: either a write failed first, or finish
            // itself fails.
            finished = wrote && file.finish();
            // Once a write has failed, later writes are refused.
            EXPECT_FALSE(file.write(rampBlock(0, 1))) << c.name;
        }
        EXPECT_EQ(wrote, !c.failsBeforeFinish) << c.name;
        EXPECT_FALSE(finished) << c.name;
        EXPECT_FALSE(file.close()) << c.name;
        const std::string what = "vorn: cannot write " + path.string() + ": File too large; ";
        if (c.keptFrames == 0) {
            EXPECT_EQ(errors.str(), what + "nothing was saved\n") << c.name;
            EXPECT_TRUE(folder.names().empty()) << c.name;
            continue;
        }
        char held[64];
        // 750 / 44,100 = 0.017 s, which prints as 0.02; 10,000 frames print as 0.23.
        std::snprintf(held, sizeof held, "the first %.2f s (%u frames)", c.keptFrames / 44100.0,
                      c.keptFrames);
        EXPECT_EQ(errors.str(), what + "the file is partial: it holds " + held + "\n") << c.name;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"}) << c.name;
        expectRampFile(path, c.keptFrames);
    }
}
#endif

#if !defined(_WIN32)
TEST(WavFileTest, HeaderThatDoesNotFitLeavesNothing) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ostringstream errors;
    WavFile file(path.string(), errors);
    {
        // 20 bytes cannot hold the 44-byte header, so open fails. It is reported as cannot write,
        // with no saved or partial part, and nothing is left behind.
        FileSizeLimit limit(20);
        EXPECT_FALSE(file.open(7'276'500));
    }
    EXPECT_EQ(errors.str(), "vorn: cannot write " + path.string() + ": File too large\n");
    EXPECT_TRUE(folder.names().empty());
}
#endif

TEST(WavFileTest, AbandonedKeepsWhatItHoldsOrNothing) {
    struct Case {
        std::uint32_t frames;
        std::string message;  // after "vorn: interrupted by SIGTERM; "
    };
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    // 44,100 frames are exactly 1.00 s.
    const Case cases[] = {
        {44'100, path.string() + " is partial: it holds the first 1.00 s (44100 frames)\n"},
        {0, "nothing was saved\n"},
    };
    for (const Case& c : cases) {
        // Both cases use the same folder, so the out.wav kept by the first case is removed first;
        // otherwise it would be an older file for the next case.
        std::filesystem::remove(path);
        std::ostringstream errors;
        WavFile file(path.string(), errors);
        ASSERT_TRUE(file.open(7'276'500));
        if (c.frames > 0) {
            ASSERT_TRUE(file.write(rampBlock(0, c.frames)));
        }
        // With zero frames, abandon leaves no file and reports that nothing was saved.
        file.abandon("interrupted by SIGTERM");
        EXPECT_FALSE(file.write(rampBlock(0, 1)));
        // close returns true after abandon, whether or not anything was kept.
        EXPECT_TRUE(file.close());
        EXPECT_EQ(errors.str(), "vorn: interrupted by SIGTERM; " + c.message);
        if (c.frames == 0) {
            EXPECT_TRUE(folder.names().empty());
        } else {
            EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
            expectRampFile(path, c.frames);
        }
    }
}

TEST(WavFileTest, FileNeverFinishedIsRemoved) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ostringstream errors;
    {
        // Closed without finish, so the file is removed instead of being put under the name.
        WavFile closed(path.string(), errors);
        ASSERT_TRUE(closed.open(0));
        ASSERT_TRUE(closed.write(rampBlock(0, 10)));
        EXPECT_TRUE(closed.close());
        // Never closed: when it leaves scope below, what it wrote is removed too.
        WavFile dropped(path.string(), errors);
        ASSERT_TRUE(dropped.open(0));
        ASSERT_TRUE(dropped.write(rampBlock(0, 10)));
    }
    // Nothing reaches the name, and neither case prints a message.
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(errors.str(), "");
}

TEST(WavFileTest, NameTakenByAFolderDuringRenderingFailsTheFinish) {
    TempFolder folder;
    const auto path = folder.path / "out.wav";
    std::ostringstream errors;
    WavFile file(path.string(), errors);
    ASSERT_TRUE(file.open(0));
    ASSERT_TRUE(file.write(rampBlock(0, 10)));
    // A directory with an entry inside now holds the target name, so finish cannot rename the
    // finished file onto it.
    std::filesystem::create_directory(path);
    std::filesystem::create_directory(path / "inside");  // rename cannot replace a full folder
    EXPECT_FALSE(file.finish());
    EXPECT_FALSE(file.close());
    // Only the start and end of the message are checked, since the system's reason text between
    // them can vary.
    EXPECT_EQ(errors.str().rfind("vorn: cannot finish " + path.string() + ": ", 0), 0u)
        << errors.str();
    EXPECT_TRUE(errors.str().ends_with("; nothing was saved\n")) << errors.str();
    // The temporary file is gone, and the only name left is the directory.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace Vorn
