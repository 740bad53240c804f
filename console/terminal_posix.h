// The terminal on a POSIX system, through termios. Single keys come from non-canonical input
// without echo; the signal keys stay on. While its settings are changed, every signal that would
// end the process and has no handler of its own puts them back first, and a stop (Ctrl-Z) puts
// them back until the run continues in the foreground.
#pragma once

#include <termios.h>

#include "console/terminal.h"

namespace Vorn {

class PosixTerminal : public Terminal {
public:
    // The descriptors of standard input, output and error; tests pass a pseudo-terminal's. The
    // terminal of errors is held on a copy: the audio libraries' own output is sent away from
    // standard error while the device is open, and the status line is still drawn there.
    PosixTerminal(int input, int output, int errors);
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    bool errorsOnTerminal() const override { return errorsIsTerminal; }
    bool outputOnTerminal() const override { return outputIsTerminal; }
    bool inForeground() const override;
    std::uint32_t columns() const override;

    bool keysAvailable() const override;
    bool startKeys() override;
    std::optional<char> readKey() override;
    void restore() override;

private:
    int input;
    int errors = -1;  // a copy, or -1 when standard error is no terminal
    bool outputIsTerminal = false;
    bool errorsIsTerminal = false;
    bool keysOn = false;
};

}  // namespace Vorn
