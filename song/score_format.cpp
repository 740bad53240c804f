#include "song/score_format.h"

#include <stdexcept>
#include <string>

#include "base/constants.h"

namespace Vorn {

namespace {

// Reads little-endian fields front to back and refuses to step past the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    std::uint32_t read(std::size_t width, const char* what) {
        if (bytes.size() - position < width) {
            throw std::invalid_argument(std::string("score ends inside ") + what + " at byte " +
                                        std::to_string(position));
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(bytes[position + i]) << (8 * i);
        }
        position += width;
        return value;
    }

    std::int32_t readInt32(const char* what) { return static_cast<std::int32_t>(read(4, what)); }

    std::size_t remaining() const { return bytes.size() - position; }

private:
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// The smallest record is 4 bytes, so a count above remaining / 4 cannot be honest; checking
// it first keeps a corrupt count from reserving gigabytes.
void checkCount(std::int32_t count, std::size_t remaining, std::size_t minimumBytes,
                const char* what) {
    if (count < 0 || static_cast<std::size_t>(count) > remaining / minimumBytes) {
        throw std::invalid_argument(std::string("score has an impossible ") + what + " (" +
                                    std::to_string(count) + ")");
    }
}

}  // namespace

std::size_t scoreByteCount(const Score& score) {
    std::size_t bytes = 8;  // the track count and the tempo
    for (const std::vector<ScoreEvent>& track : score.tracks) {
        bytes += 4;  // the event count
        for (const ScoreEvent& event : track) {
            bytes += event.type == ScoreEvent::kNoteOn ? 5 : 4;
        }
    }
    return bytes;
}

Score loadScore(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    Score score;
    const std::int32_t trackCount = reader.readInt32("the track count");
    score.tempo = reader.readInt32("the tempo");
    // A tempo of 0 or less has no tick length, and one above 27,562 gives ticks of no frames.
    if (score.tempo <= 0 ||
        static_cast<std::uint64_t>(score.tempo) * kTicksPerBeat > kFramesPerMinute) {
        throw std::invalid_argument("score has a tempo of " + std::to_string(score.tempo));
    }
    checkCount(trackCount, reader.remaining(), 4, "track count");
    score.tracks.reserve(static_cast<std::size_t>(trackCount));

    for (std::int32_t t = 0; t < trackCount; ++t) {
        const std::int32_t eventCount = reader.readInt32("an event count");
        checkCount(eventCount, reader.remaining(), 4, "event count");
        std::vector<ScoreEvent> events;
        events.reserve(static_cast<std::size_t>(eventCount));
        std::uint32_t tick = 0;
        for (std::int32_t e = 0; e < eventCount; ++e) {
            ScoreEvent event;
            event.type = static_cast<std::uint8_t>(reader.read(1, "an event type"));
            tick += reader.read(2, "a delta tick");
            event.tick = tick;
            event.note = static_cast<std::uint8_t>(reader.read(1, "a note"));
            if (event.type == ScoreEvent::kNoteOn) {
                event.velocity = static_cast<std::uint8_t>(reader.read(1, "a velocity"));
            }
            events.push_back(event);
        }
        score.tracks.push_back(std::move(events));
    }
    return score;
}

}  // namespace Vorn
