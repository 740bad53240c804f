// The keys of a run, read from the bytes a terminal sends: single characters, and the arrow
// keys as the escape sequences terminals send for them (ESC [ C, and ESC O C in application
// mode; with modifiers, ESC [ 1 ; 5 C). The Windows console's arrows arrive as the same
// sequences. What the keys do is the player's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Vorn {

enum class Key {
    Quit,          // q
    Pause,         // space: pause or resume
    BackLong,      // left arrow, h: 10 s back
    ForwardLong,   // right arrow, l: 10 s forward
    BackShort,     // j: 1 s back
    ForwardShort,  // k: 1 s forward
    GainDown,      // -, 3: 1 dB quieter
    GainUp,        // +, =, 4: 1 dB louder
};

// The keys, one a line, as --help and the key line show them.
inline constexpr std::string_view kKeyHelp =
    "  space              pause or resume\n"
    "  left, right, h, l  10 seconds back or forward\n"
    "  j, k               1 second back or forward\n"
    "  -, +  (or 3, 4)    playback gain 1 dB down or up (-40 to +6 dB)\n"
    "  q                  quit\n";
// One line above the status line, where the keys are taken during playback.
inline constexpr std::string_view kKeyLine =
    "Keys: space pause, <- -> h l 10 s, j k 1 s, - + gain, q quit\n";

// Turns bytes into keys, one byte at a time; an escape sequence may be split between reads.
class KeyDecoder {
public:
    // The key that byte completes, if any. Bytes of no key are dropped, and so is a sequence
    // that names no key of ours.
    std::optional<Key> feed(char byte);

private:
    enum class State { Plain, Escape, Sequence };
    State state = State::Plain;
};

}  // namespace Vorn
