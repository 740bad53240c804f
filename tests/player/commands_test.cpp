/*
 * Runs runCommand end to end through CommandRun, which parses the arguments and feeds a scripted
 * score, title, roles and sections. It captures standard output and errors in string streams. Exit
 * statuses are checked throughout: 0 for success, 1 for a failure to load or write, 2 for misuse.
 * Each failure prints one "vorn: " line. The CommandsTest fixture gives each test a scratch folder
 * of its own for the MIDI export's files. The cases include replacing a file through a symbolic
 * link, refusing terminals, and the --info text and JSON.
 */
#include "player/commands.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/quoted_name.h"
#include "player/midi_file.h"
#include "render/score.h"
#include "song/track_roles.h"
#include "tests/fakes.h"
#include "tests/file_fixtures.h"

namespace Vorn {
namespace {

using Testing::ScoreBuilder;

// A small score and the file the export should make of it.
std::vector<std::uint8_t> smallScore() {
    // Two tracks at tempo 140. The first holds two events, a note-on of 60 at delta 10 and its
    // note-off 96 ticks later; the second holds one note-on of 72.
    ScoreBuilder b(2, 140);
    b.track(2).noteOn(10, 60, 100).noteOff(96, 60);
    b.track(1).noteOn(0, 72, 1);
    return b.bytes;
}

std::vector<std::uint8_t> expectedMidi(const std::vector<std::uint8_t>& score) {
    // The expected file is built with midiFileBytes from the loaded score and the track roles, so
    // the tests compare against that encoding rather than a fixed byte list.
    return midiFileBytes(loadScore(score), trackRoles());
}

// Reads the whole file in binary mode; a missing file gives an empty vector.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One command against a scripted score, with its output, errors and status.
struct CommandRun {
    explicit CommandRun(std::vector<std::uint8_t> score = smallScore()) : score(std::move(score)) {}

    // Builds fresh hooks on each call. scoreBytes counts its reads, so a test can show that help,
    // version and misuse never touch the score.
    int run(std::vector<std::string_view> arguments) {
        SongHooks song;
        song.scoreBytes = [this] {
            ++scoreReads;
            return std::span<const std::uint8_t>(score);
        };
        song.title = "Small";
        song.artist = "Tests";
        song.roles = roles;
        song.sections = sections;
        // Parses the arguments first, just as the program would, then hands the command line to
        // runCommand along with the terminal flag the test chose.
        return runCommand(parseCommandLine(arguments), song, out, errors, outputOnTerminal);
    }

    std::vector<std::uint8_t> score;
    int scoreReads = 0;
    std::vector<std::string_view> roles = {"low", "high"};
    // Each section gives a name, a first bar and a last bar; --info prints them as "bars 1-1" and
    // "bars 2-3".
    std::vector<SongSection> sections = {{"first", 1, 1}, {"second", 2, 3}};
    std::ostringstream out;
    std::ostringstream errors;
    bool outputOnTerminal = false;
};

// A scratch folder of the test's own, removed afterwards.
class CommandsTest : public ::testing::Test {
protected:
    // The folder is named after the running test so tests do not share it. remove_all first clears
    // anything a failed earlier run left behind.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("vorn-commands-test-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(CommandsTest, HelpAndVersionPrintAndSucceedWithoutTheScore) {
    for (const char* option : {"-h", "--help"}) {
        CommandRun run;
        EXPECT_EQ(run.run({option}), 0);
        EXPECT_EQ(run.out.str(), kUsage);
        EXPECT_EQ(run.errors.str(), "");
        EXPECT_EQ(run.scoreReads, 0);
    }
    CommandRun run;
    EXPECT_EQ(run.run({"--version"}), 0);
    EXPECT_EQ(run.out.str(), "vorn " + std::string(kVersion) + "\n");
    EXPECT_EQ(run.errors.str(), "");
    EXPECT_EQ(run.scoreReads, 0);
    // A version as the build states it: numbers and dots.
    EXPECT_FALSE(kVersion.empty());
    // Only digits and dots may appear in the version.
    EXPECT_EQ(kVersion.find_first_not_of("0123456789."), std::string_view::npos) << kVersion;
}

TEST_F(CommandsTest, MidiGoesToTheFileOrToStandardOutput) {
    const std::string path = (folder / "song.mid").string();
    {
        // An existing file is replaced whole, even a longer one.
        std::ofstream(path) << std::string(100'000, 'x');
        CommandRun run;
        // -wav before --midi changes nothing about the export.
        EXPECT_EQ(run.run({"-wav", "--midi", path}), 0);
        EXPECT_EQ(fileBytes(path), expectedMidi(run.score));
        EXPECT_EQ(run.out.str(), "");
        EXPECT_EQ(run.errors.str(), "");
    }
    {
        CommandRun run;
        EXPECT_EQ(run.run({"--midi", "-"}), 0);
        const std::vector<std::uint8_t> expected = expectedMidi(run.score);
        EXPECT_EQ(run.out.str(), std::string(expected.begin(), expected.end()));
        EXPECT_EQ(run.errors.str(), "");
    }
}

TEST_F(CommandsTest, FailuresAreOneLineAndStatusOne) {
    // A directory holding the target's name makes creating the file fail with "Is a directory".
    std::filesystem::create_directory(folder / "taken.mid");
    const std::string taken = (folder / "taken.mid").string();
    const std::string missing = (folder / "no-such-folder" / "a.mid").string();
    struct Case {
        std::vector<std::uint8_t> score;
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {smallScore(), taken, "vorn: cannot create " + taken + ": Is a directory\n"},
        {smallScore(), missing, "vorn: cannot create " + missing + ": No such file or directory\n"},
        {ScoreBuilder(1, 140).track(1).bytes, (folder / "a.mid").string(),
         "vorn: cannot write the score as MIDI: score has an impossible event count (1)\n"},
        {ScoreBuilder(1, 140).track(1).noteOn(0, 128, 1).bytes, (folder / "b.mid").string(),
         "vorn: cannot write the score as MIDI: track 0 has note 128 at tick 0, above MIDI's "
         "127\n"},
    };
#if !defined(_WIN32)
    // Windows names cannot hold a newline.
    const std::string oddlyNamed = (folder / "no\nfolder" / "a.mid").string();
    // A newline in the name is printed through quotedName, so the message stays on one line.
    cases.push_back(
        {smallScore(), oddlyNamed,
         "vorn: cannot create " + quotedName(oddlyNamed) + ": No such file or directory\n"});
#endif
    // Where /dev/full exists, creation succeeds but the write fails with no space. This is why the
    // message reads "cannot write" rather than "cannot create".
    if (std::filesystem::exists("/dev/full")) {
        cases.push_back(
            {smallScore(), "/dev/full", "vorn: cannot write /dev/full: No space left on device\n"});
    }
    for (const Case& c : cases) {
        CommandRun run(c.score);
        EXPECT_EQ(run.run({"--midi", c.path}), 1) << c.path;
        EXPECT_EQ(run.errors.str(), c.message);
        EXPECT_EQ(run.out.str(), "");
    }
    // Nothing is written where the score could not be exported.
    EXPECT_FALSE(std::filesystem::exists(folder / "a.mid"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.mid"));
}

// The MIDI file is written as the WAV file is: beside the file a link names, which it replaces
// with its permission bits once complete, the link kept; a write that fails (here a file size
// limit, which would otherwise end the process) leaves the older file as it was.
#if !defined(_WIN32)
TEST_F(CommandsTest, MidiFileTakesItsNameOnlyOnceComplete) {
    const std::string target = (folder / "song.mid").string();
    const std::string link = (folder / "link.mid").string();
    std::ofstream(target) << "an older file";
    ::chmod(target.c_str(), 0640);
    // A relative link target, resolved inside the folder, so writes through link.mid reach
    // song.mid.
    std::filesystem::create_symlink("song.mid", link);
    {
        CommandRun run;
        // The limit is lifted when this block ends, before the successful run below.
        Testing::FileSizeLimit limit(20);
        EXPECT_EQ(run.run({"--midi", link}), 1);
        EXPECT_EQ(run.errors.str(), "vorn: cannot write " + link + ": File too large\n");
    }
    const auto older = fileBytes(target);
    // The failed write left the older file's contents untouched.
    EXPECT_EQ(std::string(older.begin(), older.end()), "an older file");
    CommandRun run;
    EXPECT_EQ(run.run({"--midi", link}), 0);
    EXPECT_EQ(fileBytes(target), expectedMidi(run.score));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat placed {};
    ASSERT_EQ(::stat(target.c_str(), &placed), 0);
    // The new file keeps the 0640 bits the replaced file had.
    EXPECT_EQ(placed.st_mode & 0777, 0640u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the link and its target remain, so no temporary file is left in the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"link.mid", "song.mid"}));
}

// Binary data does not belong on a screen: standard output on a terminal, or a terminal named.
TEST_F(CommandsTest, MidiIsNotWrittenToATerminal) {
    // A pseudo-terminal; grantpt and unlockpt must succeed before its other end can be opened by
    // name.
    const int screen = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    ASSERT_EQ(::grantpt(screen), 0);
    ASSERT_EQ(::unlockpt(screen), 0);
    const std::string screenPath = ::ptsname(screen);
    // Held open, so that the terminal does not hang up when the command closes it.
    const int held = ::open(screenPath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    {
        CommandRun run;
        // With standard output marked as a terminal, "-" is refused before anything is written.
        run.outputOnTerminal = true;
        EXPECT_EQ(run.run({"--midi", "-"}), 1);
        EXPECT_EQ(run.errors.str(),
                  "vorn: not writing the MIDI file to a terminal: redirect standard output or name "
                  "a FILE\n");
        EXPECT_EQ(run.out.str(), "");
    }
    {
        CommandRun run;
        // Naming the terminal's path is refused too, with the reason appended to the "cannot
        // write" line.
        EXPECT_EQ(run.run({"--midi", screenPath}), 1);
        EXPECT_EQ(run.errors.str(), "vorn: cannot write " + screenPath +
                                        ": not writing the MIDI file to a terminal\n");
    }
    // A zero-timeout poll on the master end: 0 ready descriptors means no byte was written to the
    // terminal.
    pollfd ready{screen, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "bytes reached the terminal";
    ::close(held);
    ::close(screen);
}
#endif

TEST_F(CommandsTest, StandardOutputThatFailsIsReported) {
    CommandRun run;
    // A stream already in a failed state makes the export to "-" fail with status 1.
    run.out.setstate(std::ios::badbit);
    EXPECT_EQ(run.run({"--midi", "-"}), 1);
    EXPECT_EQ(run.errors.str(), "vorn: cannot write the MIDI file to standard output\n");
}

// The details come from the score alone: the run's length with its tail, the tempo the whole
// frames of a tick give, notes counted by their note-ons, sections cut at the song's end.
TEST_F(CommandsTest, InfoDescribesTheSongAtOnce) {
    {
        CommandRun run;
        EXPECT_EQ(run.run({"--info"}), 0);
        // A tick lasts 44100 × 60 / (140 × 96) = 196.875 frames; whole frames give 196, so the
        // tempo as played is 2646000 / (196 × 96) = 140.625. Bar 1 ends at 384 ticks × 196 = 75264
        // frames = 1.707 s. Bars 2-3 are cut at the song's 221676 frames = 5.027 s.
        EXPECT_EQ(run.out.str(),
                  "Title:    Small\n"
                  "Artist:   Tests\n"
                  "Length:   0:05.0 (221676 frames at 44100 Hz, stereo)\n"
                  "Tempo:    140.625 beats per minute as played (140 nominal), 96 ticks per beat\n"
                  "Tracks:   2\n"
                  "  00 low            1 note\n"
                  "  01 high           1 note\n"
                  "Sections: 2\n"
                  "  first      bars  1-1   0:00.0 - 0:01.7\n"
                  "  second     bars  2-3   0:01.7 - 0:05.0\n");
        EXPECT_EQ(run.errors.str(), "");
    }
    {
        CommandRun run;
        // -wav anywhere is ignored by --info, and --json switches the output to one JSON line with
        // three decimals for seconds.
        EXPECT_EQ(run.run({"--json", "-wav", "--info"}), 0);
        EXPECT_EQ(run.out.str(),
                  "{\"title\":\"Small\",\"artist\":\"Tests\",\"seconds\":5.027,"
                  "\"frames\":221676,\"sampleRate\":44100,"
                  "\"tempo\":{\"played\":140.625,\"nominal\":140,\"ticksPerBeat\":96},"
                  "\"tracks\":[{\"number\":0,\"role\":\"low\",\"notes\":1},"
                  "{\"number\":1,\"role\":\"high\",\"notes\":1}],"
                  "\"sections\":[{\"name\":\"first\",\"firstBar\":1,\"lastBar\":1,"
                  "\"startSeconds\":0.000,\"endSeconds\":1.707},"
                  "{\"name\":\"second\",\"firstBar\":2,\"lastBar\":3,"
                  "\"startSeconds\":1.707,\"endSeconds\":5.027}]}\n");
    }
    {
        // --info wins over the MIDI export and rendering, not over help and version.
        CommandRun run;
        // --info beats --midi, and --version beats --info.
        EXPECT_EQ(
            parseCommandLine(std::vector<std::string_view>{"--midi", "a.mid", "--info"}).action,
            CommandLine::Action::Info);
        EXPECT_EQ(parseCommandLine(std::vector<std::string_view>{"--info", "--version"}).action,
                  CommandLine::Action::Version);
        // --json without --info is misuse, status 2.
        EXPECT_EQ(run.run({"--json"}), 2);
        EXPECT_EQ(run.errors.str(), "vorn: --json goes with --info; see vorn --help\n");
    }
    {
        // A score that cannot be loaded gives status 1 and leaves standard output empty.
        CommandRun run(ScoreBuilder(1, 140).track(1).bytes);
        EXPECT_EQ(run.run({"--info"}), 1);
        EXPECT_EQ(run.errors.str(),
                  "vorn: cannot load the score: score has an impossible event count (1)\n");
        EXPECT_EQ(run.out.str(), "");
    }
}

// Misuse adds "; see vorn --help" to the parser's problem text and never reads the score.
TEST_F(CommandsTest, MisuseIsOneLineAndStatusTwo) {
    CommandRun run;
    EXPECT_EQ(run.run({"-wav", "--midi"}), 2);
    EXPECT_EQ(run.errors.str(),
              "vorn: --midi needs a FILE to write (\"-\" for standard output); see vorn --help\n");
    EXPECT_EQ(run.out.str(), "");
    EXPECT_EQ(run.scoreReads, 0);
}

}  // namespace
}  // namespace Vorn
