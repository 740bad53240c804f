/*
 * Checks StatusLine and the text helpers that fill it. A StatusLine writes its text between
 * carriage returns, pads with spaces over a longer text drawn before, and erases itself when
 * destroyed or when something else is written to its stream. The helpers turn frame counts, waits
 * and decibel levels into fixed forms, and the describe functions join these into one line each
 * for playing, rendering and waiting.
 */
#include "console/status_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Vorn {
namespace {

TEST(StatusLineTest, DrawsInPlaceAndCoversWhatWasThere) {
    std::ostringstream terminal;
    {
        StatusLine line(terminal);
        line.draw("Playing 0:01.0", 80);
        EXPECT_EQ(terminal.str(), "\rPlaying 0:01.0\r");
        EXPECT_TRUE(line.shown());
        line.draw("Playing 0:01.0", 80);  // shown already: nothing to write
        line.draw("Played", 80);          // shorter: spaces cover the rest
        EXPECT_EQ(terminal.str(), "\rPlaying 0:01.0\r\rPlayed        \r");
        terminal.str("");
        line.draw("0123456789", 6);  // cut to one column less than the terminal has
        EXPECT_EQ(terminal.str(), "\r01234 \r");
        terminal.str("");
        line.erase();
        // The erase covers only the five characters last drawn, not the longer text before them.
        EXPECT_EQ(terminal.str(), "\r     \r");
        EXPECT_FALSE(line.shown());
        line.erase();       // nothing shown, nothing written
        line.draw("x", 1);  // no room at all: nothing shown
        EXPECT_EQ(terminal.str(), "\r     \r");
        line.draw("end", 80);
    }
    // Gone with the line.
    EXPECT_TRUE(terminal.str().ends_with("\rend\r\r   \r")) << terminal.str();
}

// A message written to the stream while the line shows takes the line's place on a line of its
// own; the next draw puts the line back beneath it.
TEST(StatusLineTest, OtherWritesEraseTheLineFirst) {
    std::ostringstream terminal;
    // Kept so that the end of the test can confirm the stream writes to its own buffer again once
    // the line is gone.
    std::streambuf* own = terminal.rdbuf();
    {
        StatusLine line(terminal);
        terminal << "before\n" << std::flush;
        line.draw("status", 80);
        // Written while the line shows, so the erasing spaces come out before it.
        terminal << "vorn: a failure\n" << std::flush;
        EXPECT_FALSE(line.shown());
        // Nothing shows now, so x goes out with no erase, and the next draw follows it on the same
        // line.
        terminal << 'x';
        line.draw("status", 80);
    }
    EXPECT_EQ(terminal.rdbuf(), own);
    EXPECT_EQ(terminal.str(), "before\n\rstatus\r\r      \rvorn: a failure\nx\rstatus\r\r      \r");
}

TEST(StatusLineTest, Times) {
    struct Case {
        std::uint64_t frames;
        const char* clock;
    };
    // Frames count at 44,100 a second and tenths are cut, not rounded. 4,409 frames shows 0:00.0,
    // and 6,311,396 frames is 143.116 s, which shows as 2:23.1. Minutes do not roll into hours, so
    // 6,000 s shows 100:00.0.
    const Case cases[] = {
        {0, "0:00.0"},           {4409, "0:00.0"},          {4410, "0:00.1"},
        {44'100, "0:01.0"},      {2'646'000, "1:00.0"},     {6'311'396, "2:23.1"},
        {26'460'000, "10:00.0"}, {264'600'000, "100:00.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clockTime(c.frames), c.clock) << c.frames;
    }
    struct Wait {
        std::uint32_t milliseconds;
        const char* shown;
    };
    // Waits round up to whole seconds: 1 ms shows 0:01, 1,001 ms shows 0:02 and 59,999 ms shows
    // 1:00.
    const Wait waits[] = {{0, "0:00"},      {1, "0:01"},       {1000, "0:01"},   {1001, "0:02"},
                          {59'999, "1:00"}, {160'000, "2:40"}, {165'000, "2:45"}};
    for (const Wait& w : waits) {
        EXPECT_EQ(waitTime(w.milliseconds), w.shown) << w.milliseconds;
    }
}

TEST(StatusLineTest, MeterCellsOfFourDecibels) {
    struct Case {
        double levelDb;
        const char* cells;
    };
    // The lit count is floor((level + 48) / 4), held between 0 and 12. For example, -6 gives 10.5,
    // so 10 cells; -44 gives exactly 1; -44.1 gives 0; +12 still shows 12.
    const Case cases[] = {
        {0.0, "############"},   {-0.1, "###########."},   {-4.0, "###########."},
        {-6.0, "##########.."},  {-44.0, "#..........."},  {-44.1, "............"},
        {-48.0, "............"}, {-200.0, "............"}, {12.0, "############"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meterCells(c.levelDb), c.cells) << c.levelDb;
    }
}

TEST(StatusLineTest, WhatEachPhaseSays) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // "Paused" is padded to the width of "Playing", and a section name to eleven columns. A
    // nonzero gain shows with its sign. The rendering percentage is cut down: 2,831,940 of
    // 6,311,396 is 44.87% and shows as 44%, and zero of zero counts as 100%.
    const Case cases[] = {
        {describePlayback({.playedFrames = 1'865'430,
                           .songFrames = 6'311'396,
                           .section = "main",
                           .leftDb = -6.0,
                           .rightDb = -9.0,
                           .keys = true}),
         "Playing 0:42.3 / 2:23.1  main       L ##########.. R #########...  q quits"},
        {describePlayback({.playedFrames = 0,
                           .songFrames = 6'311'396,
                           .section = "breakdown",
                           .leftDb = -96.0,
                           .rightDb = 0.0}),
         "Playing 0:00.0 / 2:23.1  breakdown  L ............ R ############"},
        {describePlayback({.playedFrames = 44'100, .songFrames = 88'200}),
         "Playing 0:01.0 / 0:02.0  L ............ R ............"},
        // Paused, with a gain: the meters stay where they were, the gain follows them.
        {describePlayback({.playedFrames = 44'100,
                           .songFrames = 88'200,
                           .section = "intro",
                           .keys = true,
                           .paused = true,
                           .gainDb = -6}),
         "Paused  0:01.0 / 0:02.0  intro      L ............ R ............  -6 dB"},
        {describePlayback({.playedFrames = 0, .songFrames = 88'200, .gainDb = 3}),
         "Playing 0:00.0 / 0:02.0  L ............ R ............  +3 dB"},
        {describeRendering("vorn_output.wav", 2'831'940, 6'311'396),
         "Rendering vorn_output.wav: 1:04.2 / 2:23.1 (44%)"},
        {describeRendering("to standard output", 6'311'396, 6'311'396),
         "Rendering to standard output: 2:23.1 / 2:23.1 (100%)"},
        {describeRendering("nothing", 0, 0), "Rendering nothing: 0:00.0 / 0:00.0 (100%)"},
        {describeWait("vorn_output.wav is complete.", 157'900, true),
         "vorn_output.wav is complete. Waiting, 2:38 left; q or Ctrl-C quits safely."},
        {describeWait("No audio device: nothing plays.", 999, false),
         "No audio device: nothing plays. Waiting, 0:01 left; Ctrl-C quits safely."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected);
        // Every line stays under 80 columns, leaving the column that draw keeps free.
        EXPECT_LT(c.text.size(), 80u) << c.text;
    }
}

}  // namespace
}  // namespace Vorn
