#include "console/terminal_windows.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace Vorn {

namespace {

// Older headers lack the flag; the value is the system's.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// What has to be put back, process-wide as the console is: the console event handler and the
// exit hook may run on any thread. Published through the atomics once written.
struct Saved {
    HANDLE handle = nullptr;
    DWORD mode = 0;
};
Saved savedInput;
Saved savedErrors;
std::atomic<bool> inputChanged{false};
std::atomic<bool> errorsChanged{false};

void putBack() {
    if (inputChanged.exchange(false)) {
        ::SetConsoleMode(savedInput.handle, savedInput.mode);
    }
    if (errorsChanged.exchange(false)) {
        ::SetConsoleMode(savedErrors.handle, savedErrors.mode);
    }
}

// Ctrl-C and Ctrl-Break are the run's signals and put the modes back on their own way out;
// closing the window, logging off and shutting down end the process without one.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        putBack();
    }
    return FALSE;  // the next handler, or the system's, acts as it would have
}

void hookTheWaysOut() {
    static const bool hooked = [] {
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        std::atexit(putBack);
        return true;
    }();
    (void)hooked;
}

bool isConsole(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The sequence another terminal sends for an arrow key, or nothing.
std::string_view arrowSequence(WORD virtualKey) {
    switch (virtualKey) {
        case VK_UP:
            return "\x1b[A";
        case VK_DOWN:
            return "\x1b[B";
        case VK_RIGHT:
            return "\x1b[C";
        case VK_LEFT:
            return "\x1b[D";
        default:
            return {};
    }
}

}  // namespace

WindowsTerminal::WindowsTerminal(void* input, void* output, void* errors)
    : input(input), errors(errors) {
    DWORD mode = 0;
    outputIsConsole = isConsole(static_cast<HANDLE>(output), mode);
    errorsIsConsole = isConsole(static_cast<HANDLE>(errors), mode);
    if (errorsIsConsole && !errorsChanged.load()) {
        // The status line needs only carriage returns; the sequences are turned on so that the
        // console treats its output as every other terminal does. Refused on old consoles,
        // which draw the line all the same.
        hookTheWaysOut();
        savedErrors = {static_cast<HANDLE>(errors), mode};
        if (::SetConsoleMode(static_cast<HANDLE>(errors),
                             mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            errorsChanged.store(true);
        }
    }
}

WindowsTerminal::~WindowsTerminal() {
    restore();
    if (errorsChanged.exchange(false)) {
        ::SetConsoleMode(savedErrors.handle, savedErrors.mode);
    }
}

std::uint32_t WindowsTerminal::columns() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (errorsIsConsole && ::GetConsoleScreenBufferInfo(static_cast<HANDLE>(errors), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) {
            return static_cast<std::uint32_t>(width);
        }
    }
    return 80;
}

bool WindowsTerminal::keysAvailable() const {
    DWORD mode = 0;
    return isConsole(static_cast<HANDLE>(input), mode);
}

bool WindowsTerminal::startKeys() {
    if (keysOn) {
        return true;
    }
    DWORD mode = 0;
    if (inputChanged.load() || !isConsole(static_cast<HANDLE>(input), mode)) {
        return false;
    }
    hookTheWaysOut();
    savedInput = {static_cast<HANDLE>(input), mode};
    // Keys one by one, unechoed; Ctrl-C stays a signal (processed input).
    const DWORD keyMode = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                          ENABLE_PROCESSED_INPUT;
    if (!::SetConsoleMode(static_cast<HANDLE>(input), keyMode)) {
        return false;
    }
    inputChanged.store(true);
    keysOn = true;
    return true;
}

std::optional<char> WindowsTerminal::readKey() {
    if (!keysOn) {
        return std::nullopt;
    }
    while (waiting.empty()) {
        DWORD events = 0;
        if (!::GetNumberOfConsoleInputEvents(static_cast<HANDLE>(input), &events) || events == 0) {
            return std::nullopt;
        }
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!::ReadConsoleInputW(static_cast<HANDLE>(input), &record, 1, &read) || read == 0) {
            return std::nullopt;
        }
        // Key presses only: releases, the mouse, focus and size events go by.
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        const WCHAR character = key.uChar.UnicodeChar;
        const std::string_view arrow = arrowSequence(key.wVirtualKeyCode);
        const WORD repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
        for (WORD i = 0; i < repeats; ++i) {
            if (!arrow.empty()) {
                waiting.insert(waiting.end(), arrow.begin(), arrow.end());
            } else if (character > 0 && character < 0x80) {
                waiting.push_back(static_cast<char>(character));
            }
        }
    }
    const char next = waiting.front();
    waiting.pop_front();
    return next;
}

void WindowsTerminal::restore() {
    if (!keysOn) {
        return;
    }
    if (inputChanged.exchange(false)) {
        ::SetConsoleMode(savedInput.handle, savedInput.mode);
    }
    waiting.clear();
    keysOn = false;
}

std::unique_ptr<Terminal> systemTerminal() {
    return std::make_unique<WindowsTerminal>(::GetStdHandle(STD_INPUT_HANDLE),
                                             ::GetStdHandle(STD_OUTPUT_HANDLE),
                                             ::GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace Vorn
