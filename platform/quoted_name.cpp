#include "platform/quoted_name.h"

#include <cstdint>
#include <vector>

namespace Vorn {

namespace {

// One character of the name: a run of bytes that is a printable character, or one byte that is
// not (a control byte, or a byte that is not part of UTF-8 text).
struct Piece {
    std::string_view bytes;
    bool printable = true;
};

// The length of the UTF-8 sequence at the start of text and its code point; 0 when it is not
// one (a stray or missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8Sequence(std::string_view text, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < lowest || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

std::vector<Piece> piecesOf(std::string_view name) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < name.size()) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            pieces.push_back({name.substr(at, 1), byte >= 0x20 && byte != 0x7F});
            ++at;
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(name.substr(at), codePoint);
        if (length == 0) {
            pieces.push_back({name.substr(at, 1), false});
            ++at;
            continue;
        }
        // The C1 controls, and the line and paragraph separators, which end a line on screen.
        const bool control =
            (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
        if (control) {
            for (std::size_t i = 0; i < length; ++i) {
                pieces.push_back({name.substr(at + i, 1), false});
            }
        } else {
            pieces.push_back({name.substr(at, length), true});
        }
        at += length;
    }
    return pieces;
}

// Whether a printable character asks for quotes, and whether it may stand between double
// quotes, which the quoting uses for a name with a single quote in it when every character may.
void classify(char c, std::size_t at, std::size_t nameBytes, bool& needsQuotes, bool& fitsDouble) {
    needsQuotes = false;
    fitsDouble = true;
    switch (c) {
#if defined(_WIN32)
        case '\\':
        case ':':  // a folder separator and a drive's, on every path there
            break;
#else
        case ':':  // the separator of the message that follows the name
            needsQuotes = true;
            break;
#endif
        case ' ':
        case '\'':
            needsQuotes = true;
            break;
        case '{':
        case '}':  // special to the shell when alone
            needsQuotes = nameBytes == 1;
            fitsDouble = needsQuotes;
            break;
        case '#':
        case '~':  // special to the shell at the start of a word
            needsQuotes = at == 0;
            fitsDouble = needsQuotes;
            break;
        case '!':
        case '"':
        case '$':
        case '&':
        case '(':
        case ')':
        case '*':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
#if !defined(_WIN32)
        case '\\':
#endif
        case '^':
        case '`':
        case '|':
            needsQuotes = true;
            fitsDouble = false;
            break;
        default:
            break;
    }
}

void appendEscape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
    }
}

}  // namespace

std::string quotedName(std::string_view name) {
    if (name.empty()) {
        return "''";
    }
    const std::vector<Piece> pieces = piecesOf(name);
    bool needsQuotes = false;
    bool allFitDouble = true;
    bool singleQuote = false;
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        bool needs = !piece.printable;
        bool fits = piece.printable;
        if (piece.printable && piece.bytes.size() == 1) {
            classify(piece.bytes[0], at, name.size(), needs, fits);
            singleQuote = singleQuote || piece.bytes[0] == '\'';
        }
        needsQuotes = needsQuotes || needs;
        allFitDouble = allFitDouble && fits;
        at += piece.bytes.size();
    }
    if (!needsQuotes) {
        return std::string(name);
    }
    // Nothing else in it is special between double quotes.
    if (singleQuote && allFitDouble) {
        return "\"" + std::string(name) + "\"";
    }
    std::string out = "'";
    bool escaping = false;  // inside $'...'
    for (const Piece& piece : pieces) {
        if (!piece.printable) {
            if (!escaping) {
                out += "'$'";
                escaping = true;
            }
            appendEscape(out, static_cast<unsigned char>(piece.bytes[0]));
            continue;
        }
        if (escaping) {
            out += "''";
            escaping = false;
        }
        if (piece.bytes == "'") {
            out += "'\\''";
        } else {
            out += piece.bytes;
        }
    }
    out += '\'';
    return out;
}

}  // namespace Vorn
