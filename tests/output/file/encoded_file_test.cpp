/*
 * Tests EncodedFile, which encodes interleaved stereo float frames as FLAC, Ogg Vorbis, Opus or
 * MP3 and puts the result under its name only on finish. Each test works in a temporary folder and
 * calls open, write, finish, abandon and close in the order the class expects. It then checks the
 * folder's names, the bytes of any older file and the exact text sent to the error stream. For
 * FLAC it also decodes the samples and title through libsndfile. The POSIX-only tests use symbolic
 * links, a device, directories and a file size limit to reach the refusal and failure paths.
 */
#include "output/file/encoded_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/wav_format.h"
#include "platform/quoted_name.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::readFile;
using Testing::TempFolder;

// The test ramp starts at frame 0 with two floats per frame, and expectRampFlac compares decoded
// samples index by index against this same ramp, so the writer and the checker must agree on its
// start.
std::vector<float> ramp(std::uint32_t frames) {
    return Testing::rampBlock(0, frames);
}

// Writes the frames in blocks of a tick.
bool writeTicks(EncodedFile& file, const std::vector<float>& frames) {
    // Steps by 392 floats, which is one tick of 196 stereo frames, and the last block is shorter:
    // 10,000 frames go out as 51 full blocks and one block of 4 frames. An empty vector writes
    // nothing and returns true.
    for (std::size_t at = 0; at < frames.size(); at += 2 * 196) {
        const std::size_t end = std::min(frames.size(), at + 2 * 196);
        // The first refused block ends the loop, so no later block is tried after a failure.
        if (!file.write(std::span<const float>(frames).subspan(at, end - at))) {
            return false;
        }
    }
    return true;
}

// The file must be a FLAC file of exactly the ramp's first frames, with the tags.
void expectRampFlac(const std::filesystem::path& path, std::uint32_t frames) {
    SF_INFO info{};
    // libsndfile fills info when it opens for reading; a null handle means the file is missing or
    // in no format it knows, and sf_strerror(nullptr) gives the reason for that failed open.
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC) << path;
    // The frame count must be exact, so a file holding more or fewer frames than were written
    // fails here, before its samples are read.
    ASSERT_EQ(info.frames, frames) << path;
    std::vector<short> samples(std::size_t{frames} * 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), frames), frames);
    // A null title becomes an empty string, so a file without the tag fails the comparison instead
    // of passing a null pointer to it.
    const char* title = sf_get_string(file, SF_STR_TITLE);
    EXPECT_STREQ(title != nullptr ? title : "", "Ostrelle") << path;
    sf_close(file);
    const std::vector<float> expected = ramp(frames);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // FLAC is lossless at 16 bits, so each decoded sample must equal the WAV conversion of its
        // float exactly, not merely come close.
        ASSERT_EQ(samples[i], toPcm16(expected[i])) << path << " sample " << i;
    }
}

// Only the first tag is read back in this file, as the title; the encoder test reads the second as
// the artist.
constexpr SoundTags kTags = {"Ostrelle", "Qorvid / QMZ"};

TEST(EncodedFileTest, TakesTheNameOnlyWhenComplete) {
    TempFolder folder;
    const auto path = folder.path / "out.flac";
    // These are 24 bytes, and the size is checked again below to show the older file stays whole
    // until finish.
    std::ofstream(path) << "a file of an earlier run";
    std::ostringstream errors;
    EncodedFile file(path.string(), EncodedFormat::Flac, kTags, errors);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(writeTicks(file, ramp(10'000)));
    // Written beside the name; the earlier file is untouched.
    const auto names = folder.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "out.flac");
    // While writing, the frames go to a second name that starts with out.flac. and ends with
    // .part, and the test expects the target name to be listed first.
    EXPECT_TRUE(names[1].starts_with("out.flac.") && names[1].ends_with(".part")) << names[1];
    EXPECT_EQ(readFile(path).size(), 24u);
    // Finish is the step that puts the encoded file under the name; close after it returns true
    // and changes no name.
    ASSERT_TRUE(file.finish());
    EXPECT_TRUE(file.close());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.flac"});
    expectRampFlac(path, 10'000);
    EXPECT_EQ(errors.str(), "");
}

// Stopped by a signal, the encoding ends where it is: the shorter file is kept as the WAV file
// keeps a partial one, under the name only where nothing has it, and named in one line.
TEST(EncodedFileTest, StoppedShortKeepsAShorterFileBesideAnOlderOne) {
    struct Case {
        const char* name;
        std::string fileName;
        bool older;
        std::uint32_t frames;
        std::string keptAs;  // empty: nothing kept
    };
    // With no older file, the partial file takes the name itself. With an older file, it goes
    // beside it as base.partial.ext. The last case writes no frame, so nothing is kept and the
    // older file is the folder's only entry.
    const std::vector<Case> cases = {
        {"no older file", "out.flac", false, 10'000, "out.flac"},
        {"an older file", "out.flac", true, 10'000, "out.partial.flac"},
#if !defined(_WIN32)
        // Windows names cannot hold a newline.
        {"a name to quote", "my\nsong.flac", true, 10'000, "my\nsong.partial.flac"},
#endif
        {"nothing written", "out.flac", true, 0, ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const auto path = folder.path / c.fileName;
        if (c.older) {
            std::ofstream(path) << "a complete file of an earlier run";
        }
        std::ostringstream errors;
        EncodedFile file(path.string(), EncodedFormat::Flac, kTags, errors);
        ASSERT_TRUE(file.open()) << c.name;
        ASSERT_TRUE(writeTicks(file, ramp(c.frames))) << c.name;
        // abandon takes the reason and reports it in a single line. Later writes are refused, yet
        // close still returns true, since a stop is not a failure of the file.
        file.abandon("interrupted by SIGTERM");
        EXPECT_FALSE(file.write(ramp(1))) << c.name;
        EXPECT_TRUE(file.close()) << c.name;
        if (c.older) {
            // The older file keeps its 33 bytes in every case.
            EXPECT_EQ(readFile(path).size(), 33u) << c.name;
        }
        // 10,000 frames at 44,100 Hz is 0.2268 s, printed as 0.23. Unlike the WAV message, this
        // one gives no frame count.
        const std::string held = " is partial: it holds the first 0.23 s\n";
        std::string expected = "vorn: interrupted by SIGTERM; ";
        if (c.keptAs.empty()) {
            expected += "nothing was saved\n";
        } else if (c.older) {
            expected += "the older " + quotedName(path.string()) + " is kept, and " +
                        quotedName((folder.path / c.keptAs).string()) + held;
        } else {
            expected += quotedName(path.string()) + held;
        }
        EXPECT_EQ(errors.str(), expected) << c.name;
        // The count is one entry for an older file plus one for a kept file, so no temporary name
        // may be left behind.
        EXPECT_EQ(folder.names().size(), (c.older ? 1u : 0u) + (c.keptAs.empty() ? 0u : 1u))
            << c.name;
        if (!c.keptAs.empty()) {
            expectRampFlac(folder.path / c.keptAs, c.frames);
        }
    }
}

#if !defined(_WIN32)
// A link is followed to the file it names, replaced with its permission bits; a device is
// refused, since the formats go back to their start; what cannot be made is told at once.
TEST(EncodedFileTest, LinksLeadToTheFileAndDevicesAreRefused) {
    TempFolder folder;
    // The finished file is read back at real/song.flac, which shows the encoded frames went
    // through the link to that file.
    Testing::makeLinkedFile(folder.path, "song.flac", "link.flac");
    std::ostringstream errors;
    EncodedFile file((folder.path / "link.flac").string(), EncodedFormat::Flac, kTags, errors);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(writeTicks(file, ramp(500)));
    ASSERT_TRUE(file.finish());
    EXPECT_TRUE(file.close());
    Testing::expectReplacedThroughLink(folder.path, "song.flac", "link.flac");
    expectRampFlac(folder.path / "real" / "song.flac", 500);
    EXPECT_EQ(errors.str(), "");

    // Each of these three paths fails at open in its own way: a link to a device, a directory at
    // the name, and a missing parent folder.
    std::filesystem::create_symlink("/dev/null", folder.path / "null.mp3");
    std::filesystem::create_directory(folder.path / "taken.ogg");
    struct Case {
        std::string path;
        EncodedFormat format;
        std::string message;
    };
    const Case cases[] = {
        {(folder.path / "null.mp3").string(), EncodedFormat::Mp3,
         "cannot write " + (folder.path / "null.mp3").string() +
             ": MP3 goes into a regular file only; use .wav here"},
        {(folder.path / "taken.ogg").string(), EncodedFormat::OggVorbis,
         "cannot create " + (folder.path / "taken.ogg").string() + ": Is a directory"},
        {(folder.path / "missing" / "x.opus").string(), EncodedFormat::Opus,
         "cannot create " + (folder.path / "missing" / "x.opus").string() +
             ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::ostringstream refused;
        EncodedFile device(c.path, c.format, kTags, refused);
        // After a refused open, write and close both return false. The reason is printed once,
        // prefixed with the program name, and close adds no further message.
        EXPECT_FALSE(device.open()) << c.path;
        EXPECT_FALSE(device.write(ramp(10))) << c.path;
        EXPECT_FALSE(device.close()) << c.path;
        EXPECT_EQ(refused.str(), "vorn: " + c.message + "\n");
    }
    // No temporary name survives the refused opens or the finished write through the link.
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"link.flac", "null.mp3", "real", "taken.ogg"}));
}

// A write that fails (a file size limit, as a full disk would) leaves nothing of the new file,
// and an older one as it was: a stream cut inside a write is no file of its format.
TEST(EncodedFileTest, FailedWriteLeavesNothing) {
    // Runs once without and once with an older file, and the older file must survive the failed
    // encoding.
    for (const bool older : {false, true}) {
        TempFolder folder;
        const auto path = folder.path / "out.flac";
        if (older) {
            std::ofstream(path) << "older";
        }
        std::ostringstream errors;
        EncodedFile file(path.string(), EncodedFormat::Flac, kTags, errors);
        ASSERT_TRUE(file.open());
        bool wrote = true;
        {
            // Holds files to 20,000 bytes while this object is in scope, so the 200,000-frame ramp
            // cannot fit and either a write or the finish fails.
            Testing::FileSizeLimit limit(20'000);
            // The && skips finish when a write has already failed.
            wrote = writeTicks(file, ramp(200'000)) && file.finish();
        }
        EXPECT_FALSE(wrote);
        EXPECT_FALSE(file.close());
        const std::string message = errors.str();
        // Unlike a stop by a signal, a failed FLAC write keeps nothing, so the message ends in
        // nothing was saved.
        EXPECT_EQ(message,
                  "vorn: cannot write " + path.string() + ": File too large; nothing was saved\n");
        EXPECT_EQ(folder.names(),
                  older ? std::vector<std::string>{"out.flac"} : std::vector<std::string>{});
    }
}
#endif

TEST(EncodedFileTest, FileNeverFinishedIsRemoved) {
    TempFolder folder;
    std::ostringstream errors;
    {
        EncodedFile closed((folder.path / "a.ogg").string(), EncodedFormat::OggVorbis, kTags,
                           errors);
        ASSERT_TRUE(closed.open());
        ASSERT_TRUE(writeTicks(closed, ramp(1000)));
        // This file is closed without finish: it returns true, yet its file is removed and never
        // takes the name.
        EXPECT_TRUE(closed.close());
        EncodedFile dropped((folder.path / "b.mp3").string(), EncodedFormat::Mp3, kTags, errors);
        ASSERT_TRUE(dropped.open());
        ASSERT_TRUE(writeTicks(dropped, ramp(1000)));
    }
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace Vorn
