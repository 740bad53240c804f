// console/: what the run says and hears on the console: messages, the status line and meters,
// keys, the terminal units. Includes base/ and platform/ only.
//
// The run's console: its messages (the banner, the end) on standard output, or on standard error
// when standard output carries the song; and on a terminal, the status line, redrawn about ten
// times a second as the clock says, and the keys, read as often. Where standard error is no
// terminal, nothing is drawn; where standard input is none, no key is read.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/status_line.h"
#include "console/terminal.h"
#include "platform/clock.h"

namespace Vorn {

class Console {
public:
    static constexpr std::uint32_t kRedrawMilliseconds = 100;  // about ten times a second

    struct Settings {
        bool quiet = false;             // no messages and no status line; errors still show
        bool messagesOnErrors = false;  // standard output carries the song
    };

    Console(std::ostream& out, std::ostream& errors, Clock& clock, Terminal& terminal,
            Settings settings);
    // Erases the status line and puts the terminal back.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A message, unless quiet. A failed write to standard output is reported once, and ok()
    // turns false; the run goes on.
    void print(std::string_view text);
    bool ok() const { return !failed; }

    // Whether startInteraction will draw a status line or take keys: the run then also takes
    // signals, to put the terminal back, and waits in short steps.
    bool wantsInteraction() const;
    // From here on: the status line where standard error is a terminal (unless quiet), keys
    // where standard input is one.
    void startInteraction();
    // Erases the status line for good and puts the terminal back; the destructor does too.
    void stopInteraction();
    bool interactive() const { return line != nullptr || keys; }
    bool takesKeys() const { return keys; }

    // Cheap unless interactive: looks at the clock, and once kRedrawMilliseconds have passed
    // since the last time (or at the first call) reads the keys and returns true when the status
    // line is to be drawn with a new text; now() is then the reading. Call it often.
    bool due();
    std::uint32_t now() const { return lastMilliseconds; }
    void show(std::string_view text);
    // q was pressed.
    bool quitAsked() const { return quit; }
    // The other keys pressed since the last call, in order.
    std::vector<Key> takeKeys();
    // A line of its own above the status line, where keys are taken and the line is drawn:
    // which keys do what. Nothing otherwise.
    void showKeys(std::string_view keyLine);

private:
    std::ostream& out;
    std::ostream& errors;
    Clock& clock;
    Terminal& terminal;
    Settings settings;
    bool failed = false;

    std::unique_ptr<StatusLine> line;
    bool keysWanted = false;  // between startInteraction and stopInteraction
    bool keys = false;
    bool polled = false;
    std::uint32_t lastMilliseconds = 0;
    bool quit = false;
    KeyDecoder decoder;
    std::vector<Key> pressed;
};

}  // namespace Vorn
