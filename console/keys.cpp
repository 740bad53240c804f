#include "console/keys.h"

namespace Vorn {

namespace {

constexpr char kEscape = '\x1b';

std::optional<Key> plainKey(char byte) {
    switch (byte) {
        case 'q':
        case 'Q':
            return Key::Quit;
        case ' ':
            return Key::Pause;
        case 'h':
            return Key::BackLong;
        case 'l':
            return Key::ForwardLong;
        case 'j':
            return Key::BackShort;
        case 'k':
            return Key::ForwardShort;
        case '-':
        case '3':
            return Key::GainDown;
        case '+':
        case '=':  // + unshifted on most keyboards
        case '4':
            return Key::GainUp;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Key> KeyDecoder::feed(char byte) {
    switch (state) {
        case State::Plain:
            if (byte == kEscape) {
                state = State::Escape;
                return std::nullopt;
            }
            return plainKey(byte);
        case State::Escape:
            // CSI (ESC [) or SS3 (ESC O) introduce the arrows; ESC ESC starts again; anything
            // else was a lone escape, and the byte counts on its own.
            if (byte == '[' || byte == 'O') {
                state = State::Sequence;
                return std::nullopt;
            }
            if (byte == kEscape) {
                return std::nullopt;
            }
            state = State::Plain;
            return plainKey(byte);
        case State::Sequence:
            // Parameters and intermediates (0x20 to 0x3f) go by; a final byte ends the sequence.
            if (byte >= 0x20 && byte <= 0x3f) {
                return std::nullopt;
            }
            state = State::Plain;
            if (byte == 'C') {
                return Key::ForwardLong;
            }
            if (byte == 'D') {
                return Key::BackLong;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace Vorn
