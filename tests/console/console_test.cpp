/*
 * Checks a Console built on two string streams, a fake clock and a fake terminal by reading what
 * lands in the streams, the clock's call log and the terminal's counters. Each test sets the fake
 * terminal's fields before building the Console and calls startInteraction before anything else.
 * due() gates every show(), and it is where the clock is read and waiting keys are taken. Messages
 * from print() go to out; the status and key lines go to errors.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/fakes.h"

namespace Vorn {
namespace {

using Testing::CallLog;
using Testing::FakeClock;
using Testing::FakeTerminal;

class ConsoleTest : public ::testing::Test {
protected:
    // The clock records its reads in log, so log must be declared first: members are built in
    // declaration order, and log has to exist before the clock takes it.
    ConsoleTest() : clock(log) {}

    CallLog log;
    FakeClock clock;
    FakeTerminal terminal;
    std::ostringstream out;
    std::ostringstream errors;
};

// Without a terminal the console prints its messages as it always did and nothing else: it never
// looks at the clock or the keys.
TEST_F(ConsoleTest, NoTerminalNoStatusNoKeys) {
    terminal.errorsTerminal = false;
    terminal.keyboard = false;
    Console console(out, errors, clock, terminal, {});
    EXPECT_FALSE(console.wantsInteraction());
    console.startInteraction();
    EXPECT_FALSE(console.interactive());
    console.print("banner\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(console.due());
    }
    console.show("status");
    EXPECT_EQ(out.str(), "banner\n");
    EXPECT_EQ(errors.str(), "");
    EXPECT_TRUE(log.empty()) << "the clock was read";
    EXPECT_EQ(terminal.reads, 0);
}

TEST_F(ConsoleTest, RedrawsAndReadsKeysAboutTenTimesASecond) {
    Console console(out, errors, clock, terminal, {});
    ASSERT_TRUE(console.wantsInteraction());
    console.startInteraction();
    ASSERT_TRUE(console.takesKeys());
    struct Step {
        std::uint32_t now;
        bool due;
    };
    // Redraws come at least 100 ms apart, counted from the last due time. 1100 is 100 ms after
    // 1000, 1150 only 50 after 1100, and 1250 is 150 after it. A second read at 1250 is 0 ms on
    // and not due.
    const Step steps[] = {{1000, true},  {1050, false}, {1099, false}, {1100, true},
                          {1150, false}, {1250, true},  {1250, false}};
    for (const Step& step : steps) {
        clock.readings.push_back(step.now);
        EXPECT_EQ(console.due(), step.due) << step.now;
        if (step.due) {
            EXPECT_EQ(console.now(), step.now);
            console.show("at " + std::to_string(step.now));
        }
    }
    EXPECT_EQ(terminal.reads, 3);  // once at each look, as no key waits
    // Each show writes its text between carriage returns; no padding follows, as every text here
    // has the same seven characters.
    EXPECT_EQ(errors.str(), "\rat 1000\r\rat 1100\r\rat 1250\r");
}

TEST_F(ConsoleTest, QuitKeyIsQ) {
    struct Case {
        std::string typed;
        bool quits;
    };
    // q in either case quits wherever it falls, as in "abq"; typing without a q leaves the request
    // unset.
    const Case cases[] = {{"", false}, {"x \n", false}, {"q", true}, {"Q", true}, {"abq", true}};
    for (const Case& c : cases) {
        Console console(out, errors, clock, terminal, {});
        console.startInteraction();
        terminal.pressed.assign(c.typed.begin(), c.typed.end());
        // A second on, well past the redraw gap, so due() reads the keys; the check below then
        // shows every pressed byte was taken, not just those up to the q.
        clock.now += 1000;
        console.due();
        EXPECT_EQ(console.quitAsked(), c.quits) << c.typed;
        EXPECT_TRUE(terminal.pressed.empty());
    }
}

// The other keys wait for the player in the order pressed; q only asks to quit.
TEST_F(ConsoleTest, KeysAreTakenInOrder) {
    Console console(out, errors, clock, terminal, {});
    console.startInteraction();
    // The space pauses, l steps forward, the escape sequence steps back and + raises the gain.
    // takeKeys hands back all of these but not q, and a second call finds none left.
    const std::string typed = " l\x1b[Dq+";
    terminal.pressed.assign(typed.begin(), typed.end());
    console.due();
    EXPECT_TRUE(console.quitAsked());
    EXPECT_EQ(console.takeKeys(),
              (std::vector<Key>{Key::Pause, Key::ForwardLong, Key::BackLong, Key::GainUp}));
    EXPECT_TRUE(console.takeKeys().empty());
}

// The key line goes above the status line, only where both keys and the line are there.
TEST_F(ConsoleTest, KeyLineOnlyWithKeysAndALine) {
    {
        Console console(out, errors, clock, terminal, {});
        console.startInteraction();
        console.showKeys("keys\n");
        EXPECT_EQ(errors.str(), "keys\n");
    }
    // Cleared so the two cases below, one without a keyboard and one quiet, must add nothing.
    errors.str("");
    terminal.keyboard = false;
    {
        Console console(out, errors, clock, terminal, {});
        console.startInteraction();
        console.showKeys("keys\n");
    }
    terminal.keyboard = true;
    {
        Console console(out, errors, clock, terminal, {.quiet = true});
        console.startInteraction();
        console.showKeys("keys\n");
    }
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(out.str(), "");
}

TEST_F(ConsoleTest, MessagesTakeTheStatusLinesPlace) {
    terminal.errorsTerminal = true;
    {
        Console console(out, errors, clock, terminal, {});
        console.startInteraction();
        ASSERT_TRUE(console.due());
        console.show("status");
        console.print("> end\n");
        EXPECT_EQ(out.str(), "> end\n");
        // Six spaces cover the six characters of "status".
        EXPECT_EQ(errors.str(), "\rstatus\r\r      \r");  // erased before the message went out
        // Written straight to standard error while the line is erased, it stays on a line of its
        // own; the next show draws the status again after it.
        errors << "vorn: an error\n" << std::flush;
        clock.now += 100;
        ASSERT_TRUE(console.due());
        console.show("status");
    }
    // Cleared at the end, and the terminal put back.
    EXPECT_EQ(errors.str(), "\rstatus\r\r      \rvorn: an error\n\rstatus\r\r      \r");
    EXPECT_EQ(terminal.restored, 1);
    EXPECT_FALSE(terminal.keysStarted);
}

TEST_F(ConsoleTest, QuietLeavesOutMessagesAndTheStatusLineButTakesKeys) {
    // Quiet drops print and show output, yet the pressed q below is still taken and read as a
    // request to quit.
    Console console(out, errors, clock, terminal, {.quiet = true});
    console.startInteraction();
    console.print("banner\n");
    EXPECT_TRUE(console.takesKeys());
    terminal.pressed = {'q'};
    EXPECT_FALSE(console.due());  // nothing to draw
    console.show("status");
    EXPECT_TRUE(console.quitAsked());
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors.str(), "");
}

TEST_F(ConsoleTest, MessagesGoToStandardErrorWhenStandardOutputCarriesTheSong) {
    Console console(out, errors, clock, terminal, {.messagesOnErrors = true});
    console.startInteraction();
    ASSERT_TRUE(console.due());
    console.show("status");
    console.print("banner\n");
    EXPECT_EQ(out.str(), "");
    // The banner goes to standard error only after the status line is erased.
    EXPECT_EQ(errors.str(), "\rstatus\r\r      \rbanner\n");
}

TEST_F(ConsoleTest, InTheBackgroundNothingIsDrawn) {
    terminal.foreground = false;  // keys too are out of reach there
    Console console(out, errors, clock, terminal, {});
    EXPECT_TRUE(console.wantsInteraction());
    console.startInteraction();
    EXPECT_FALSE(console.takesKeys());
    EXPECT_FALSE(console.due());
    terminal.foreground = true;  // brought to the foreground: the line comes back, with keys
    // 100 ms on, so a redraw is due again.
    clock.now += 100;
    EXPECT_TRUE(console.due());
    EXPECT_TRUE(console.takesKeys());
}

TEST_F(ConsoleTest, StatusOnlyWhereStandardErrorIsATerminal) {
    terminal.errorsTerminal = false;
    // Standard error is no terminal, but a keyboard is there, so interaction goes on for keys
    // alone: due() never asks for a draw, yet the q is still taken.
    Console console(out, errors, clock, terminal, {});
    ASSERT_TRUE(console.wantsInteraction());  // for the keys
    console.startInteraction();
    EXPECT_TRUE(console.interactive());
    terminal.pressed = {'q'};
    EXPECT_FALSE(console.due());
    EXPECT_TRUE(console.quitAsked());
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace Vorn
