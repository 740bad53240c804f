// The console as a terminal, where it is one: whether standard error shows a status line and
// standard output is a screen, keys from standard input, and the terminal's settings put back
// on every way out. This is the one unit that knows the platform's terminal; on a platform
// without an implementation, systemTerminal() reports no terminal and the player runs as it
// does with its output redirected.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace Vorn {

class Terminal {
public:
    virtual ~Terminal() = default;

    // Standard error is a terminal, so a status line can be drawn there.
    virtual bool errorsOnTerminal() const = 0;
    // Standard output is a terminal, where binary data does not belong.
    virtual bool outputOnTerminal() const = 0;
    // The run is the foreground job of standard error's terminal: a job in the background does
    // not draw there. Asked again at each use, since the user may move the job.
    virtual bool inForeground() const = 0;
    // The width of standard error's terminal in columns; 80 when it does not say.
    virtual std::uint32_t columns() const = 0;

    // Standard input is a terminal and the run its foreground job: startKeys would take keys.
    virtual bool keysAvailable() const = 0;
    // Takes single keys from standard input, unechoed and without waiting for a line, when
    // standard input is the terminal and the run is in its foreground; Ctrl-C and the other
    // signal keys act as before. False when there are no keys to take.
    virtual bool startKeys() = 0;
    // The next key pressed, or nothing; never waits.
    virtual std::optional<char> readKey() = 0;
    // Puts back the settings that startKeys changed. The destructor does too, and so does a
    // signal that ends the process meanwhile.
    virtual void restore() = 0;
};

// No terminal at all: what the player sees where the platform has no terminal of its own.
class NoTerminal : public Terminal {
public:
    bool errorsOnTerminal() const override { return false; }
    bool outputOnTerminal() const override { return false; }
    bool inForeground() const override { return false; }
    std::uint32_t columns() const override { return 80; }
    bool keysAvailable() const override { return false; }
    bool startKeys() override { return false; }
    std::optional<char> readKey() override { return std::nullopt; }
    void restore() override {}
};

// The process's own terminal. One at a time: the settings it puts back are process-wide.
std::unique_ptr<Terminal> systemTerminal();

}  // namespace Vorn
