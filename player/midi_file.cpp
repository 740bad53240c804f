/*
 * Turns a Score into the bytes of a format-1 Standard MIDI File held in memory. MidiWriter appends
 * everything to one byte vector: big-endian fields, variable-length numbers, meta events, and
 * chunks whose length is filled in once the body is written. midiFileBytes writes the header
 * chunk, then the tempo track from midiMicrosecondsPerBeat, then one track per score track through
 * writeScoreTrack, which keeps only note-ons and note-offs on the channel midiChannel gives. Any
 * value the format cannot hold throws std::invalid_argument, and no bytes are returned.
 */
#include "player/midi_file.h"

#include <stdexcept>
#include <string>

#include "base/constants.h"
#include "song/track_roles.h"

namespace Vorn {

namespace {

constexpr std::uint16_t kFormatOneTrackPerPart = 1;
// The low four bits are left zero for the channel, which writeScoreTrack ORs in.
constexpr std::uint8_t kNoteOffStatus = 0x80;
constexpr std::uint8_t kNoteOnStatus = 0x90;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kDrumChannel = 9;  // channel 10 as musicians count
constexpr std::uint32_t kMidiChannels = 16;
constexpr std::uint8_t kMidiLargestDataValue = 127;
// The header counts tracks in 16 bits, the tempo track among them.
constexpr std::size_t kMostScoreTracks = 0xFFFF - 1;
// A tempo event holds microseconds per beat in three bytes.
constexpr std::uint32_t kLongestBeatMicroseconds = 0xFF'FFFF;

// Big-endian fields, variable-length numbers and chunks.
class MidiWriter {
public:
    void bytes(std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
    void byte(std::uint8_t value) { out.push_back(value); }
    void bigEndian(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    // Seven bits a byte, most significant first; every byte but the last has its top bit set.
    void variableLength(std::uint32_t value) {
        // Starts at the highest group a four-byte number has and drops empty ones: for 200, shift
        // stops at 7 and the bytes are 0x81 then 0x48; for 0 the loop below is skipped and a
        // single 0x00 is written.
        int shift = 21;
        while (shift > 0 && (value >> shift) == 0) {
            shift -= 7;
        }
        for (; shift > 0; shift -= 7) {
            out.push_back(static_cast<std::uint8_t>(0x80 | ((value >> shift) & 0x7F)));
        }
        out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    void meta(std::uint8_t type, std::string_view data) {
        byte(kMetaEvent);
        byte(type);
        variableLength(static_cast<std::uint32_t>(data.size()));
        bytes(data);
    }

    // A chunk's length is known once its body is written: the body is written after a
    // placeholder that is filled in here.
    std::size_t beginChunk(std::string_view tag) {
        // Returns where the body starts, just after the four-byte placeholder; endChunk needs that
        // value back.
        bytes(tag);
        bigEndian(0, 4);
        return out.size();
    }
    void endChunk(std::size_t bodyStart) {
        // For the header the body is format, track count and division, six bytes, so its length
        // reads 00 00 00 06.
        const auto length = static_cast<std::uint32_t>(out.size() - bodyStart);
        for (int i = 0; i < 4; ++i) {
            out[bodyStart - 4 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(length >> (8 * (3 - i)));
        }
    }

    std::vector<std::uint8_t> out;
};

void writeTempoTrack(MidiWriter& writer, std::int32_t tempo) {
    const std::size_t body = writer.beginChunk("MTrk");
    const std::uint32_t microseconds = midiMicrosecondsPerBeat(tempo);
    writer.variableLength(0);
    writer.byte(kMetaEvent);
    writer.byte(kMetaTempo);
    // The tempo's data is a number, not text, so its three bytes are written by hand rather than
    // through meta.
    writer.variableLength(3);
    writer.bigEndian(microseconds, 3);
    // End of track at delta 0, at the same tick as the tempo.
    writer.variableLength(0);
    writer.meta(kMetaEndOfTrack, {});
    writer.endChunk(body);
}

void writeScoreTrack(MidiWriter& writer, std::uint32_t track, const std::vector<ScoreEvent>& events,
                     std::span<const std::string_view> roles) {
    const std::size_t body = writer.beginChunk("MTrk");
    // The name sits at tick 0, before the first note.
    writer.variableLength(0);
    writer.meta(kMetaTrackName, trackName(track, roles));

    const std::uint8_t channel = midiChannel(track);
    std::uint32_t lastTick = 0;
    for (const ScoreEvent& event : events) {
        if (event.type != ScoreEvent::kNoteOn && event.type != ScoreEvent::kNoteOff) {
            continue;
        }
        // Unsigned difference, like the player's own 32-bit tick count.
        const std::uint32_t delta = event.tick - lastTick;
        // A step back of fewer than 0xF000'0000 ticks wraps to a delta above this limit and
        // throws, so events must come in tick order unless the ticks themselves wrapped.
        if (delta > kMidiLongestDeltaTicks) {
            throw std::invalid_argument("track " + std::to_string(track) + " has a gap of " +
                                        std::to_string(delta) +
                                        " ticks, longer than a MIDI file can hold");
        }
        // Note and velocity go into the file as stored; above 127 they would read as status
        // bytes, and no other value would be the score's.
        const bool noteOn = event.type == ScoreEvent::kNoteOn;
        if (event.note > kMidiLargestDataValue) {
            throw std::invalid_argument("track " + std::to_string(track) + " has note " +
                                        std::to_string(event.note) + " at tick " +
                                        std::to_string(event.tick) + ", above MIDI's 127");
        }
        // Only note-ons are checked for velocity: note-offs are written with kMidiNoteOffVelocity
        // instead.
        if (noteOn && event.velocity > kMidiLargestDataValue) {
            throw std::invalid_argument("track " + std::to_string(track) + " has velocity " +
                                        std::to_string(event.velocity) + " at tick " +
                                        std::to_string(event.tick) + ", above MIDI's 127");
        }
        writer.variableLength(delta);
        // lastTick moves only with the events written, so a skipped record's tick does not shorten
        // the next delta.
        lastTick = event.tick;
        // channel is below 16 and fills only the low four bits: a note-on on channel 2 is 0x92.
        writer.byte((noteOn ? kNoteOnStatus : kNoteOffStatus) | channel);
        writer.byte(event.note);
        writer.byte(noteOn ? event.velocity : kMidiNoteOffVelocity);
    }
    writer.variableLength(0);
    writer.meta(kMetaEndOfTrack, {});
    writer.endChunk(body);
}

}  // namespace

std::uint32_t midiMicrosecondsPerBeat(std::int32_t tempo) {
    const std::uint64_t framesPerBeat = std::uint64_t{samplesPerTick(tempo)} * kTicksPerBeat;
    // Adding half the rate before dividing rounds to the nearest microsecond; 64 bits keep the
    // product by a million from overflowing.
    const std::uint64_t microseconds = (framesPerBeat * 1'000'000 + kSampleRate / 2) / kSampleRate;
    if (microseconds > kLongestBeatMicroseconds) {
        throw std::invalid_argument("a tempo of " + std::to_string(tempo) +
                                    " is slower than a MIDI file can hold");
    }
    return static_cast<std::uint32_t>(microseconds);
}

std::uint8_t midiChannel(std::uint32_t track) {
    // track % 15 gives 0 to 14, and 9 to 14 move up to 10 to 15, skipping the drum channel: track
    // 9 gets channel 10, track 15 starts again at 0.
    const auto channel = static_cast<std::uint8_t>(track % (kMidiChannels - 1));
    return channel < kDrumChannel ? channel : static_cast<std::uint8_t>(channel + 1);
}

std::vector<std::uint8_t> midiFileBytes(const Score& score,
                                        std::span<const std::string_view> roles) {
    // With the tempo track the count must fit the header's 16 bits: 65,534 score tracks give
    // 65,535.
    if (score.tracks.size() > kMostScoreTracks) {
        throw std::invalid_argument("a score of " + std::to_string(score.tracks.size()) +
                                    " tracks has more than a MIDI file can hold");
    }
    MidiWriter writer;
    const std::size_t header = writer.beginChunk("MThd");
    writer.bigEndian(kFormatOneTrackPerPart, 2);
    // The count includes the tempo track written first.
    writer.bigEndian(static_cast<std::uint32_t>(score.tracks.size() + 1), 2);
    writer.bigEndian(kTicksPerBeat, 2);
    writer.endChunk(header);

    writeTempoTrack(writer, score.tempo);
    for (std::uint32_t t = 0; t < score.tracks.size(); ++t) {
        writeScoreTrack(writer, t, score.tracks[t], roles);
    }
    // Moving out of writer avoids copying the whole file.
    return std::move(writer.out);
}

}  // namespace Vorn
