#include "console/terminal_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace Vorn {
namespace {

// The console of the test's own process, opened by name so that its handles are the console's
// whatever standard input and output are.
class WindowsTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::AllocConsole();  // refused, harmlessly, where the process has one already
        input = open(L"CONIN$");
        if (input == INVALID_HANDLE_VALUE) {
            // Started without a terminal (under Wine, from a test runner), the process is tied
            // to a console that has no input; one of its own, made anew, has both.
            ::FreeConsole();
            ::AllocConsole();
            input = open(L"CONIN$");
        }
        output = open(L"CONOUT$");
        ASSERT_NE(input, INVALID_HANDLE_VALUE) << "no console input: " << ::GetLastError();
        ASSERT_NE(output, INVALID_HANDLE_VALUE) << "no console output: " << ::GetLastError();
        ::FlushConsoleInputBuffer(input);
    }
    void TearDown() override {
        ::CloseHandle(input);
        ::CloseHandle(output);
    }

    static HANDLE open(const wchar_t* name) {
        return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // A key as the console queues it: pressed, or let go.
    void type(WORD virtualKey, wchar_t character, bool down = true) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
        record.Event.KeyEvent.uChar.UnicodeChar = character;
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(input, &record, 1, &written));
        ASSERT_EQ(written, 1u);
    }

    std::string readAll(WindowsTerminal& terminal) {
        std::string keys;
        while (const std::optional<char> key = terminal.readKey()) {
            keys.push_back(*key);
        }
        return keys;
    }

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

TEST_F(WindowsTerminalTest, SingleKeysWithoutEchoAndTheModesPutBack) {
    DWORD inputBefore = 0;
    DWORD outputBefore = 0;
    ASSERT_TRUE(::GetConsoleMode(input, &inputBefore));
    ASSERT_TRUE(::GetConsoleMode(output, &outputBefore));
    {
        WindowsTerminal terminal(input, output, output);
        EXPECT_TRUE(terminal.errorsOnTerminal());
        EXPECT_TRUE(terminal.outputOnTerminal());
        EXPECT_TRUE(terminal.inForeground());
        EXPECT_GT(terminal.columns(), 0u);
        EXPECT_TRUE(terminal.keysAvailable());
        EXPECT_EQ(terminal.readKey(), std::nullopt);  // not taking keys yet

        ASSERT_TRUE(terminal.startKeys());
        DWORD keyMode = 0;
        ASSERT_TRUE(::GetConsoleMode(input, &keyMode));
        EXPECT_EQ(keyMode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
        EXPECT_NE(keyMode & ENABLE_PROCESSED_INPUT, 0u);  // Ctrl-C stays a signal

        EXPECT_EQ(terminal.readKey(), std::nullopt);  // nothing typed: no wait
        type('Q', L'q');
        type('Q', L'q', false);
        type(VK_SPACE, L' ');
        type(VK_LEFT, 0);
        type(VK_RIGHT, 0);
        type(VK_SHIFT, 0);  // a key with no character
        type('L', L'l');
        EXPECT_EQ(readAll(terminal), "q \x1b[D\x1b[Cl");

        terminal.restore();
        DWORD restored = 0;
        ASSERT_TRUE(::GetConsoleMode(input, &restored));
        EXPECT_EQ(restored, inputBefore);
        type('Q', L'q');
        EXPECT_EQ(terminal.readKey(), std::nullopt);  // keys are the console's again
        ::FlushConsoleInputBuffer(input);
        ASSERT_TRUE(terminal.startKeys());
    }
    // The destructor puts back both: the input's, and the output's sequences.
    DWORD inputAfter = 0;
    DWORD outputAfter = 0;
    ASSERT_TRUE(::GetConsoleMode(input, &inputAfter));
    ASSERT_TRUE(::GetConsoleMode(output, &outputAfter));
    EXPECT_EQ(inputAfter, inputBefore);
    EXPECT_EQ(outputAfter, outputBefore);
}

// A file or a pipe is no console: no status line, no keys.
TEST(WindowsTerminalPipeTest, NoConsoleNoTerminal) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    WindowsTerminal terminal(readEnd, writeEnd, writeEnd);
    EXPECT_FALSE(terminal.errorsOnTerminal());
    EXPECT_FALSE(terminal.outputOnTerminal());
    EXPECT_FALSE(terminal.keysAvailable());
    EXPECT_FALSE(terminal.startKeys());
    EXPECT_EQ(terminal.columns(), 80u);
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
}

}  // namespace
}  // namespace Vorn
