// Where the platform has no terminal unit of its own: no status line, no keys, nothing to put
// back; the player runs as it does with its output redirected.
#include "console/terminal.h"

namespace Vorn {

std::unique_ptr<Terminal> systemTerminal() {
    return std::make_unique<NoTerminal>();
}

}  // namespace Vorn
