// The score's byte format and its reader: per track, note events with absolute ticks, read from
// little-endian counts and 4- or 5-byte records of delta-timed events. The render engine plays a
// Score; the composition program, which writes the bytes, reads them back with the same reader.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Vorn {

struct ScoreEvent {
    static constexpr std::uint8_t kNoteOff = 0;
    static constexpr std::uint8_t kNoteOn = 1;

    std::uint8_t type = kNoteOff;  // 1 note-on, 0 note-off, anything else is skipped in playback
    std::uint32_t tick = 0;        // absolute: the running sum of the track's delta ticks
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;  // read only for note-ons
};

struct Score {
    std::int32_t tempo = 0;  // beats per minute
    // One list per score track, in the order of the track blocks, each in playing order.
    std::vector<std::vector<ScoreEvent>> tracks;
};

// The bytes a score's header and records take: what loadScore reads of them.
std::size_t scoreByteCount(const Score& score);

// Reads a whole score; bytes after the last track are ignored. Throws std::invalid_argument
// when the bytes end inside a field, or when a count or the tempo cannot describe a playable
// score (a tempo whose ticks would have no frames).
Score loadScore(std::span<const std::uint8_t> bytes);

}  // namespace Vorn
