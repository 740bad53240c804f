// The terminal on Windows: the console. Standard error shows the status line once the console
// is asked to process control sequences as other terminals do; keys come from console input
// read event by event, without line editing or echo, the arrows turned into the sequences other
// terminals send; Ctrl-C stays a signal. The console's modes are put back on every way out:
// by restore, the destructor, the exit of the process, and a console event that ends it.
#pragma once

#include <deque>

#include "console/terminal.h"

namespace Vorn {

class WindowsTerminal : public Terminal {
public:
    // The handles of standard input, output and error (HANDLEs, kept opaque so only the source
    // sees the system); tests pass a console's own.
    WindowsTerminal(void* input, void* output, void* errors);
    ~WindowsTerminal() override;
    WindowsTerminal(const WindowsTerminal&) = delete;
    WindowsTerminal& operator=(const WindowsTerminal&) = delete;

    bool errorsOnTerminal() const override { return errorsIsConsole; }
    bool outputOnTerminal() const override { return outputIsConsole; }
    // A console has no background jobs.
    bool inForeground() const override { return errorsIsConsole; }
    std::uint32_t columns() const override;

    bool keysAvailable() const override;
    bool startKeys() override;
    std::optional<char> readKey() override;
    void restore() override;

private:
    void* input;
    void* errors;
    bool outputIsConsole = false;
    bool errorsIsConsole = false;
    bool keysOn = false;
    std::deque<char> waiting;  // the rest of an arrow's sequence
};

}  // namespace Vorn
