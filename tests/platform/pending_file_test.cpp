/*
 * Checks PendingFile, which writes output under a side name in the destination's folder and moves
 * it onto the destination only when placed; a file destroyed unplaced is removed. Each test
 * resolves the path with Platform::findDestination, passes the result to create, writes, closes
 * and then places. placeBeside never overwrites: it takes a free partial name instead. The naming
 * helpers, link resolution and renameNoReplace are checked on their own.
 */
#include "platform/pending_file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::readFile;
using Testing::TempFolder;

std::string text(const std::filesystem::path& path) {
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Creates a pending file for path, writes contents into it and closes it.
void writePending(PendingFile& file, const std::string& path, const std::string& contents) {
    // create takes the resolved destination, so the path must be resolved first.
    Platform::Destination destination;
    ASSERT_EQ(Platform::findDestination(path, destination), 0) << path;
    ASSERT_EQ(file.create(destination), 0) << path;
    std::uint64_t written = 0;
    ASSERT_EQ(file.writeAll(contents.data(), contents.size(), written), 0);
    EXPECT_EQ(written, contents.size());
    ASSERT_EQ(file.close(), 0);
}

TEST(PendingFileTest, NamesBesideTheFileStayWithinWhatAFolderHolds) {
    // Adding .partial would push this name past the 255 bytes a folder entry holds.
    const std::string longName = std::string(246, 'x') + ".wav";  // 250 bytes, legal
    // 200 two-byte characters: a name may only be cut between characters.
    std::string accents;
    for (int i = 0; i < 127; ++i) {
        accents += "\xc3\xa9";
    }
    struct Case {
        std::string made;
        std::string expected;  // empty: checked by length and ending alone
        std::string ending;
    };
    // A number n adds -n after .partial. A dot in a folder name or at the start of a name is not
    // taken as an extension, so .partial goes at the end. temporaryName appends its number, then
    // -n when the last argument is not 0, then .part.
    const Case cases[] = {
        {PendingFile::partialName("vorn_output.wav"), "vorn_output.partial.wav", ""},
        {PendingFile::partialName("vorn_output.wav", 2), "vorn_output.partial-2.wav", ""},
        {PendingFile::partialName("out/song"), "out/song.partial", ""},
        {PendingFile::partialName("a.d/song"), "a.d/song.partial", ""},
        {PendingFile::partialName(".hidden"), ".hidden.partial", ""},
        {PendingFile::temporaryName("song.wav", 1234, 0), "song.wav.1234.part", ""},
        {PendingFile::temporaryName("out/song.wav", 1234, 2), "out/song.wav.1234-2.part", ""},
        {PendingFile::partialName("out/" + longName), "", ".partial.wav"},
        {PendingFile::temporaryName("out/" + longName, 4'194'304, 99), "", ".4194304-99.part"},
        {PendingFile::temporaryName(accents, 1234, 0), "", ".1234.part"},
    };
    for (const Case& c : cases) {
        if (!c.expected.empty()) {
            EXPECT_EQ(c.made, c.expected);
            continue;
        }
        // The bytes after the folder: a path would read them in Windows' own code page.
        const std::string name = c.made.substr(c.made.rfind('/') + 1);
        // 250 bytes plus .partial's 8 would be 258, so the stem is cut. The accents' 254 bytes
        // leave 245 beside .1234.part's 10, an odd count, so the cut stops at 244 and the name is
        // 254 bytes.
        EXPECT_LE(name.size(), 255u) << c.made;
        EXPECT_GE(name.size(), 250u) << c.made;
        EXPECT_TRUE(name.ends_with(c.ending)) << c.made;
        // Never half a character: the accents are cut to whole ones.
        const std::string kept = name.substr(0, name.size() - c.ending.size());
        // Only the accents case starts with 0xC3. An even length and a last byte that is not 0xC3
        // mean no two-byte character was split.
        if (kept.starts_with("\xc3")) {
            EXPECT_EQ(kept.size() % 2, 0u) << c.made;
            EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3u) << c.made;
        }
    }
}

TEST(PendingFileTest, TakesTheNameOnlyWhenPlaced) {
    TempFolder folder;
    const std::string path = (folder.path / "out.wav").string();
    std::ofstream(path) << "older";
    {
        PendingFile file;
        writePending(file, path, "newer");
        // Until placed, the new contents sit under a second name and the old file is untouched.
        EXPECT_EQ(folder.names().size(), 2u);
        EXPECT_EQ(text(path), "older");
        EXPECT_EQ(file.place(), 0);
        EXPECT_EQ(file.placedName(), path);
    }
    // Placing replaced the old file and left only its name.
    EXPECT_EQ(text(path), "newer");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
    {
        PendingFile dropped;
        writePending(dropped, path, "never placed");
        // Moving keeps the unplaced file on disk; once both objects are gone, so is it.
        PendingFile moved = std::move(dropped);
        EXPECT_EQ(folder.names().size(), 2u);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(text(path), "newer");
}

// A file that is not what the name should be takes the name only where nothing has it; beside a
// file that is there it takes a name of its own that nothing has either.
TEST(PendingFileTest, PlacedBesideItNeverReplacesAFile) {
    struct Case {
        std::vector<std::string> before;  // files in the folder beforehand
        std::string takes;
    };
    const Case cases[] = {
        {{}, "out.wav"},
        {{"out.wav"}, "out.partial.wav"},
        {{"out.wav", "out.partial.wav"}, "out.partial-2.wav"},
        {{"out.wav", "out.partial.wav", "out.partial-2.wav"}, "out.partial-3.wav"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        for (const std::string& name : c.before) {
            std::ofstream(folder.path / name) << name;
        }
        PendingFile file;
        writePending(file, (folder.path / "out.wav").string(), "partial");
        // placeBeside takes out.wav when free; otherwise it takes the first free name of
        // out.partial.wav, out.partial-2.wav and out.partial-3.wav. The numbering starts at 2.
        ASSERT_EQ(file.placeBeside(), 0) << c.takes;
        EXPECT_EQ(file.placedName(), (folder.path / c.takes).string());
        EXPECT_EQ(text(folder.path / c.takes), "partial");
        // Every file already there keeps its contents.
        for (const std::string& name : c.before) {
            EXPECT_EQ(text(folder.path / name), name) << c.takes;
        }
        EXPECT_EQ(folder.names().size(), c.before.size() + 1) << c.takes;
    }
}

#if !defined(_WIN32)
// Beyond the path lengths Windows programs take by default; on POSIX systems a name may be 255
// bytes long.
TEST(PendingFileTest, LegalNameOfAnyLengthWorks) {
    TempFolder folder;
    const std::string path = (folder.path / (std::string(246, 'x') + ".wav")).string();
    std::ofstream(path) << "older";
    PendingFile file;
    writePending(file, path, "newer");
    // With the stem cut to fit, the side name still ends in .partial.wav.
    ASSERT_EQ(file.placeBeside(), 0);
    EXPECT_TRUE(file.placedName().ends_with(".partial.wav"));
    PendingFile second;
    writePending(second, path, "newest");
    // place replaces the 250-byte file itself, so the folder still holds two names: that file and
    // the partial one.
    ASSERT_EQ(second.place(), 0);
    EXPECT_EQ(text(path), "newest");
    EXPECT_EQ(folder.names().size(), 2u);
}
#endif

TEST(PendingFileTest, RefusesWhatItCouldNotReplace) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path / "taken");
    struct Case {
        Platform::Destination destination;
        int error;
    };
    // create refuses by the kind it is given: Folder gives EISDIR, and Other gives EINVAL though
    // nothing exists at that path. A missing parent folder gives ENOENT.
    const Case cases[] = {
        {{.path = (folder.path / "taken").string(), .kind = Platform::PathKind::Folder}, EISDIR},
        {{.path = (folder.path / "device").string(), .kind = Platform::PathKind::Other}, EINVAL},
        {{.path = (folder.path / "missing" / "a.wav").string()}, ENOENT},
    };
    for (const Case& c : cases) {
        PendingFile file;
        EXPECT_EQ(file.create(c.destination), c.error) << c.destination.path;
    }
    // No refusal left a side file behind.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken"});
}

#if !defined(_WIN32)
// Links are followed to the file they name, which is made or replaced; the link stays. What is
// not a file to replace is written into as it stands.
TEST(PendingFileTest, FindsWhereLinksLead) {
    TempFolder folder;
    const auto at = [&](const std::string& name) { return (folder.path / name).string(); };
    std::filesystem::create_directory(at("real"));
    std::ofstream(at("real/song.wav")) << "x";
    ::chmod(at("real/song.wav").c_str(), 0640);
    std::filesystem::create_symlink("real/song.wav", at("relative.wav"));
    std::filesystem::create_symlink(at("real/song.wav"), at("absolute.wav"));
    std::filesystem::create_symlink("relative.wav", at("chain.wav"));
    std::filesystem::create_symlink("../relative.wav", at("real/sub.wav"));
    std::filesystem::create_symlink("real/new.wav", at("dangling.wav"));
    std::filesystem::create_symlink("real", at("folder-link"));
    std::filesystem::create_symlink("/dev/null", at("null.wav"));
    std::filesystem::create_symlink("loop-b", at("loop-a"));
    std::filesystem::create_symlink("loop-a", at("loop-b"));
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string pipeByDescriptor = "/proc/self/fd/" + std::to_string(pipe[1]);
    struct Case {
        std::string path;
        int error;
        std::string destination;
        Platform::PathKind kind;
        unsigned mode;
    };
    using Kind = Platform::PathKind;
    // Relative links resolve against the link's own folder, so real/sub.wav's ../relative.wav
    // leads to relative.wav and on to real/song.wav. A dangling link yields its target as Missing,
    // a loop gives ELOOP, and the descriptor path stays as given, with kind Other.
    const std::vector<Case> cases = {
        {at("plain.wav"), 0, at("plain.wav"), Kind::Missing, 0},
        {at("real/song.wav"), 0, at("real/song.wav"), Kind::Regular, 0640},
        {at("relative.wav"), 0, at("real/song.wav"), Kind::Regular, 0640},
        {at("absolute.wav"), 0, at("real/song.wav"), Kind::Regular, 0640},
        {at("chain.wav"), 0, at("real/song.wav"), Kind::Regular, 0640},
        {at("real/sub.wav"), 0, at("real/song.wav"), Kind::Regular, 0640},
        {at("dangling.wav"), 0, at("real/new.wav"), Kind::Missing, 0},
        {at("folder-link"), 0, at("real"), Kind::Folder, 0},
        {at("null.wav"), 0, "/dev/null", Kind::Other, 0},
        {at("loop-a"), ELOOP, "", Kind::Missing, 0},
        {pipeByDescriptor, 0, pipeByDescriptor, Kind::Other, 0},
    };
    for (const Case& c : cases) {
        Platform::Destination found;
        EXPECT_EQ(Platform::findDestination(c.path, found), c.error) << c.path;
        if (c.error != 0) {
            continue;
        }
        // Compared lexically normalised, so differences in spelling such as .. parts do not count.
        EXPECT_EQ(std::filesystem::path(found.path).lexically_normal(),
                  std::filesystem::path(c.destination).lexically_normal())
            << c.path;
        EXPECT_EQ(found.kind, c.kind) << c.path;
        // The mode is checked only for a regular file.
        if (c.kind == Kind::Regular) {
            EXPECT_EQ(found.mode, c.mode) << c.path;
        }
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(PendingFileTest, ReplacingThroughALinkKeepsTheLinkAndTheMode) {
    TempFolder folder;
    const std::string target = (folder.path / "song.wav").string();
    const std::string link = (folder.path / "link.wav").string();
    std::ofstream(target) << "older";
    ::chmod(target.c_str(), 0604);
    std::filesystem::create_symlink("song.wav", link);
    PendingFile file;
    writePending(file, link, "newer");
    // The new file took the target's place, so the link survives and the new file carries the
    // target's 0604 mode.
    ASSERT_EQ(file.place(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(text(link), "newer");
    struct stat placed {};
    ASSERT_EQ(::stat(target.c_str(), &placed), 0);
    EXPECT_EQ(placed.st_mode & 07777, 0604u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.wav", "song.wav"}));
}

TEST(PendingFileTest, RenameNoReplaceLeavesATakenName) {
    TempFolder folder;
    const std::string from = (folder.path / "from").string();
    const std::string to = (folder.path / "to").string();
    std::ofstream(from) << "from";
    std::ofstream(to) << "to";
    // A taken name gives EEXIST and leaves both files as they were.
    EXPECT_EQ(Platform::renameNoReplace(from, to), EEXIST);
    EXPECT_EQ(text(to), "to");
    EXPECT_EQ(text(from), "from");
    std::filesystem::remove(to);
    EXPECT_EQ(Platform::renameNoReplace(from, to), 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"to"});
}
#endif

}  // namespace
}  // namespace Vorn
