/*
 * Sends the run's messages to out, or to errors when the settings say so, and drives the status
 * line and keys on a terminal. print erases the status line before a message. startInteraction
 * makes the line and turns key reading on; stopInteraction, which the destructor also calls, drops
 * the line and restores the terminal. due, called often, is held to one pass per
 * kRedrawMilliseconds by the clock. Each pass reads the waiting bytes into keys, and due tells the
 * caller when show may draw.
 */
#include "console/console.h"

#include <cerrno>
#include <cstring>

namespace Vorn {

Console::Console(std::ostream& out, std::ostream& errors, Clock& clock, Terminal& terminal,
                 Settings settings)
    : out(out), errors(errors), clock(clock), terminal(terminal), settings(settings) {}

Console::~Console() {
    stopInteraction();
}

void Console::print(std::string_view text) {
    if (settings.quiet) {
        return;
    }
    if (settings.messagesOnErrors) {
        errors << text << std::flush;
        return;
    }
    // Standard output is likely the same terminal: the message takes the status line's place.
    if (line != nullptr) {
        line->erase();
    }
    // Clears a failed state left by an earlier write so each message is tried again, while failed
    // keeps the report to one.
    out.clear();
    // Zeroed so that an errno left by some earlier call is not reported as this write's cause.
    errno = 0;
    out << text << std::flush;
    if (!out && !failed) {
        failed = true;
        const int error = errno;
        errors << "vorn: cannot write to standard output: "
               << (error != 0 ? std::strerror(error) : "unknown error") << '\n'
               << std::flush;
    }
}

bool Console::wantsInteraction() const {
    return (terminal.errorsOnTerminal() && !settings.quiet) || terminal.keysAvailable();
}

void Console::startInteraction() {
    if (terminal.errorsOnTerminal() && !settings.quiet && line == nullptr) {
        line = std::make_unique<StatusLine>(errors);
    }
    keysWanted = true;
    // Once keys are on they stay on, and the short-circuit keeps startKeys from being called
    // again.
    keys = keys || terminal.startKeys();
}

void Console::stopInteraction() {
    line.reset();
    keysWanted = false;
    if (keys) {
        terminal.restore();
        keys = false;
    }
}

bool Console::due() {
    if (!interactive()) {
        return false;
    }
    const std::uint32_t now = clock.milliseconds();
    // Unsigned subtraction still works when the count wraps: with lastMilliseconds 4294967290 and
    // now 5, the difference is 11.
    if (polled && now - lastMilliseconds < kRedrawMilliseconds) {
        return false;
    }
    polled = true;
    lastMilliseconds = now;
    // A run started in the background takes keys once it is brought to the foreground.
    if (keysWanted && !keys) {
        keys = terminal.startKeys();
    }
    // Drains every waiting byte; the decoder keeps a half-read escape sequence until the next
    // poll.
    while (const std::optional<char> byte = terminal.readKey()) {
        const std::optional<Key> key = decoder.feed(*byte);
        if (key == Key::Quit) {
            quit = true;
        } else if (key) {
            pressed.push_back(*key);
        }
    }
    // Keys are read even in the background, but drawing is asked for only with a status line in
    // the foreground.
    return line != nullptr && terminal.inForeground();
}

std::vector<Key> Console::takeKeys() {
    std::vector<Key> keys;
    keys.swap(pressed);
    return keys;
}

void Console::showKeys(std::string_view keyLine) {
    if (line != nullptr && keys && terminal.inForeground()) {
        errors << keyLine << std::flush;
    }
}

void Console::show(std::string_view text) {
    if (line != nullptr) {
        line->draw(text, terminal.columns());
    }
}

}  // namespace Vorn
