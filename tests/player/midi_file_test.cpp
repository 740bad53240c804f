/*
 * Checks the MIDI export by parsing its bytes with a small Standard MIDI File reader and comparing
 * each event with the score it came from. MidiReader reads the header chunk, then every chunk,
 * turning each MTrk chunk into events with absolute ticks. expectReadsBackAs checks the tempo
 * track, then, per score track, its name, its notes on its channel and its end-of-track event. The
 * tests cover the built-in score, every width of the variable-length delta numbers, tempo
 * rounding, channel choice, and scores the writer must refuse with std::invalid_argument.
 */
#include "player/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "song/score_data.h"
#include "song/track_roles.h"

namespace Vorn {
namespace {

// ---- A small reader of Standard MIDI Files, written from the format alone ----------------

struct MidiEvent {
    // The running sum of the delta times read since the start of the track.
    std::uint32_t tick = 0;   // absolute
    std::uint8_t status = 0;  // channel messages: the status byte; meta events: 0xFF
    // Set only for 0xFF events; stays 0 for channel and system-exclusive events.
    std::uint8_t metaType = 0;
    std::vector<std::uint8_t> data;  // the data bytes, or the meta event's payload
};

struct MidiTrack {
    std::vector<MidiEvent> events;
};

struct MidiFile {
    std::uint16_t format = 0;
    std::uint16_t trackCount = 0;
    std::uint16_t division = 0;
    std::vector<MidiTrack> tracks;
};

// Holds a reference to the bytes, so they must outlive the reader. Every helper advances the one
// cursor `at` and throws std::runtime_error rather than read past the end.
class MidiReader {
public:
    explicit MidiReader(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}

    MidiFile read() {
        MidiFile file;
        expectTag("MThd");
        const std::uint32_t headerLength = bigEndian(4);
        if (headerLength < 6) {
            throw std::runtime_error("short header chunk");
        }
        file.format = static_cast<std::uint16_t>(bigEndian(2));
        file.trackCount = static_cast<std::uint16_t>(bigEndian(2));
        file.division = static_cast<std::uint16_t>(bigEndian(2));
        // The header may be longer than its six known bytes; for example, a length of 8 skips 2
        // bytes here.
        at += headerLength - 6;
        while (at < bytes.size()) {
            const std::string tag = text(4);
            const std::uint32_t length = bigEndian(4);
            // Computed before the body is read, so readTrack must stop exactly here.
            const std::size_t end = at + length;
            if (end > bytes.size()) {
                throw std::runtime_error("chunk runs past the end of the file");
            }
            if (tag == "MTrk") {
                file.tracks.push_back(readTrack(end));
            }
            at = end;  // chunks of other kinds are skipped, as the format asks
        }
        return file;
    }

private:
    // Running status is remembered only from channel messages; meta and system-exclusive events
    // neither set nor clear it. For example, bytes 00 90 3C 64 10 3C 00 give two note-ons with
    // status 0x90, at ticks 0 and 16.
    MidiTrack readTrack(std::size_t end) {
        MidiTrack track;
        std::uint32_t tick = 0;
        std::uint8_t runningStatus = 0;
        bool ended = false;
        while (at < end) {
            if (ended) {
                throw std::runtime_error("events after the end of track");
            }
            tick += variableLength();
            MidiEvent event;
            event.tick = tick;
            std::uint8_t status = byte();
            if (status < 0x80) {  // running status: the byte was the first data byte
                if (runningStatus == 0) {
                    throw std::runtime_error("data byte without a status");
                }
                // Steps back so that the data loop below reads this byte again as the first data
                // byte.
                --at;
                status = runningStatus;
            }
            event.status = status;
            if (status == 0xFF) {
                event.metaType = byte();
                const std::uint32_t length = variableLength();
                for (std::uint32_t i = 0; i < length; ++i) {
                    event.data.push_back(byte());
                }
                // Only meta type 0x2F ends the track; any byte after it in the chunk throws at the
                // top of the loop.
                ended = event.metaType == 0x2F;
            } else if (status == 0xF0 || status == 0xF7) {
                // The system-exclusive payload is skipped; the event is still recorded, with no
                // data.
                at += variableLength();
            } else {
                runningStatus = status;
                const std::uint8_t kind = status & 0xF0;
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other
                // channel messages carry two.
                const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                for (int i = 0; i < dataBytes; ++i) {
                    const std::uint8_t value = byte();
                    if (value > 0x7F) {
                        throw std::runtime_error("data byte with its top bit set");
                    }
                    event.data.push_back(value);
                }
            }
            track.events.push_back(event);
        }
        // Catches both an event that read past its chunk and a track with no end-of-track event.
        if (at != end || !ended) {
            throw std::runtime_error("track does not end with its end-of-track event");
        }
        return track;
    }

    std::uint8_t byte() {
        if (at >= bytes.size()) {
            throw std::runtime_error("file ends inside an event");
        }
        return bytes[at++];
    }
    // Most significant byte first; for example, 00 00 00 06 gives 6.
    std::uint32_t bigEndian(int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            value = (value << 8) | byte();
        }
        return value;
    }
    // Seven bits per byte, with the top bit set on every byte but the last; for example, 81 00
    // gives 128. At most four bytes are read, so the value is at most 0x0FFFFFFF.
    std::uint32_t variableLength() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        throw std::runtime_error("variable-length number of more than four bytes");
    }
    std::string text(int length) {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += static_cast<char>(byte());
        }
        return s;
    }
    void expectTag(const char* tag) {
        if (text(4) != tag) {
            throw std::runtime_error(std::string("expected ") + tag);
        }
    }

    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
};

// The meta payload as text, used to compare track names.
std::string payload(const MidiEvent& e) {
    return std::string(e.data.begin(), e.data.end());
}

// The tick of the track's last note-on or note-off, or 0.
std::uint32_t lastNoteTick(const std::vector<ScoreEvent>& events) {
    std::uint32_t last = 0;
    for (const ScoreEvent& e : events) {
        if (e.type == ScoreEvent::kNoteOn || e.type == ScoreEvent::kNoteOff) {
            last = e.tick;
        }
    }
    return last;
}

// Every event of every track as the file says it, against the score: the tempo track first,
// then per score track its name, its notes in order on its channel, and the end of the track.
void expectReadsBackAs(const std::vector<std::uint8_t>& bytes, const Score& score,
                       std::span<const std::string_view> roles, std::uint32_t microsecondsPerBeat) {
    const MidiFile file = MidiReader(bytes).read();
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.division, 96);
    // Both the header's count and the tracks actually parsed must equal the score's tracks plus
    // the tempo track.
    ASSERT_EQ(file.trackCount, score.tracks.size() + 1);
    ASSERT_EQ(file.tracks.size(), score.tracks.size() + 1);

    const auto& tempoTrack = file.tracks[0].events;
    ASSERT_EQ(tempoTrack.size(), 2u);
    EXPECT_EQ(tempoTrack[0].tick, 0u);
    EXPECT_EQ(tempoTrack[0].status, 0xFF);
    EXPECT_EQ(tempoTrack[0].metaType, 0x51);
    ASSERT_EQ(tempoTrack[0].data.size(), 3u);
    // The set-tempo payload is three bytes, most significant first.
    EXPECT_EQ(std::uint32_t{tempoTrack[0].data[0]} << 16 | tempoTrack[0].data[1] << 8 |
                  tempoTrack[0].data[2],
              microsecondsPerBeat);
    EXPECT_EQ(tempoTrack[1].metaType, 0x2F);

    for (std::uint32_t t = 0; t < score.tracks.size(); ++t) {
        const auto& events = file.tracks[t + 1].events;
        ASSERT_GE(events.size(), 2u) << "track " << t;
        char number[8];
        std::snprintf(number, sizeof number, "%02u", t);
        const bool hasRole = t < roles.size() && !roles[t].empty();
        // For example, track 2 with role "third" gives "02 third"; an empty role or a missing one
        // leaves only the number.
        const std::string name = hasRole ? number + (" " + std::string(roles[t])) : number;
        EXPECT_EQ(events[0].tick, 0u);
        EXPECT_EQ(events[0].metaType, 0x03);
        EXPECT_EQ(payload(events[0]), name);

        std::size_t e = 1;
        for (const ScoreEvent& expected : score.tracks[t]) {
            // Records that are neither note-on nor note-off must leave no event in the file.
            if (expected.type != ScoreEvent::kNoteOn && expected.type != ScoreEvent::kNoteOff) {
                continue;
            }
            // The last event is kept for the end-of-track event, so notes may use only the events
            // before it.
            ASSERT_LT(e, events.size() - 1) << "track " << t << " ends early";
            const MidiEvent& got = events[e++];
            const bool on = expected.type == ScoreEvent::kNoteOn;
            EXPECT_EQ(got.tick, expected.tick) << "track " << t << " event " << e;
            EXPECT_EQ(got.status, (on ? 0x90 : 0x80) | midiChannel(t))
                << "track " << t << " event " << e;
            ASSERT_EQ(got.data.size(), 2u);
            EXPECT_EQ(got.data[0], expected.note) << "track " << t << " event " << e;
            // Note-offs are expected to carry velocity 64, whatever the score holds; note-ons keep
            // the score's velocity, even 0.
            EXPECT_EQ(got.data[1], on ? expected.velocity : 64) << "track " << t << " event " << e;
        }
        ASSERT_EQ(e, events.size() - 1) << "track " << t << " has more events than the score";
        EXPECT_EQ(events.back().metaType, 0x2F);
        // Set by the last note alone, so a record after it, such as the type-255 one at tick +
        // 1000, does not move the end.
        EXPECT_EQ(events.back().tick, lastNoteTick(score.tracks[t]));
    }
}

// ---- The tests -----------------------------------------------------------------------------

TEST(MidiFileTest, BuiltInScoreReadsBackEventForEvent) {
    // Every score track must have a role entry.
    const Score score = loadScore(builtInScore());
    const auto roles = trackRoles();
    ASSERT_EQ(roles.size(), score.tracks.size());
    // 196 frames a tick, 96 ticks a beat at 44,100 Hz: 426,666.67 us, 140.625 beats a minute.
    expectReadsBackAs(midiFileBytes(score, roles), score, roles, 426'667);
}

ScoreEvent on(std::uint32_t tick, std::uint8_t note, std::uint8_t velocity) {
    return {ScoreEvent::kNoteOn, tick, note, velocity};
}
ScoreEvent off(std::uint32_t tick, std::uint8_t note) {
    return {ScoreEvent::kNoteOff, tick, note, 0};
}
// Gives note 60 and velocity 0 with the type given, which the file must not contain.
ScoreEvent other(std::uint8_t type, std::uint32_t tick) {
    return {type, tick, 60, 0};
}

TEST(MidiFileTest, EdgesOfTheFormatReadBack) {
    Score score;
    score.tempo = 120;
    // Gaps at each width of the variable-length numbers, and records that play nothing,
    // which leave no event behind and do not disturb the gaps around them.
    const std::uint32_t gaps[] = {0, 1, 127, 128, 16'383, 16'384, 2'097'151, 2'097'152};
    std::vector<ScoreEvent> widths;
    std::uint32_t tick = 0;
    // Each gap appears twice, from the previous note-off to the note-on and from the note-on to
    // its note-off. For example, 127 fits one byte, 128 needs two, and 2,097,152 needs four.
    for (const std::uint32_t gap : gaps) {
        tick += gap;
        widths.push_back(on(tick, 60, 100));
        // Placed halfway through the note, so a written event there would split the note's gap in
        // two.
        widths.push_back(other(7, tick + gap / 2));
        tick += gap;
        widths.push_back(off(tick, 60));
    }
    widths.push_back(other(255, tick + 1000));
    score.tracks.push_back(widths);
    score.tracks.push_back({});  // an empty track: a name and its end
    // The widest gap there is; notes and velocities at both ends of their range, a note-on of
    // velocity 0 kept as it is, a note-off whose unread velocity field holds anything.
    score.tracks.push_back({on(kMidiLongestDeltaTicks, 0, 127), off(kMidiLongestDeltaTicks, 0),
                            on(kMidiLongestDeltaTicks, 127, 1), on(kMidiLongestDeltaTicks, 64, 0),
                            ScoreEvent{ScoreEvent::kNoteOff, kMidiLongestDeltaTicks, 127, 200}});
    // The end of this track lies at tick 0, since it holds no notes.
    score.tracks.push_back({other(3, 50)});  // nothing but a record that plays nothing

    const std::string_view roles[] = {"first", "", "third"};
    // 229 frames a tick at tempo 120: 21,984 frames a beat, 498,503.4 us.
    expectReadsBackAs(midiFileBytes(score, roles), score, roles, 498'503);
    // The file's track index is the score's index plus one, because track 0 is the tempo track.
    // The score's track 3 has no role entry, so its name is its number alone.
    const MidiFile file = MidiReader(midiFileBytes(score, roles)).read();
    EXPECT_EQ(payload(file.tracks[2].events[0]), "01");
    EXPECT_EQ(payload(file.tracks[3].events[0]), "02 third");
    EXPECT_EQ(payload(file.tracks[4].events[0]), "03");
}

TEST(MidiFileTest, TempoFollowsTheFramesOfATick) {
    for (const std::int32_t tempo : {4, 60, 120, 140, 200, 1000, 27'562}) {
        // Frames per tick, times 96 ticks per beat, over 44,100 frames a second, rounded to whole
        // microseconds.
        const double beatSeconds = samplesPerTick(tempo) * 96.0 / 44100.0;
        EXPECT_EQ(midiMicrosecondsPerBeat(tempo), std::lround(beatSeconds * 1e6)) << tempo;
    }
    // Tempo 140 gives 426,667 us a beat: 60,000,000 / 426,667 is about 140.625 beats a minute.
    EXPECT_NEAR(60e6 / midiMicrosecondsPerBeat(140), 140.625, 0.001);
}

TEST(MidiFileTest, ChannelsLeaveOutTheDrumChannelAndWrapAfterFifteenTracks) {
    // Channel 9 is skipped, so track 9 takes channel 10. Fifteen channels are used in turn: track
    // 15 wraps to 0, and track 24 (24 - 15 = 9) again takes 10.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {
        {0, 0}, {8, 8}, {9, 10}, {12, 13}, {14, 15}, {15, 0}, {23, 8}, {24, 10}, {29, 15},
    };
    for (const auto& [track, channel] : cases) {
        EXPECT_EQ(midiChannel(track), channel) << track;
    }
}

TEST(MidiFileTest, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* name;
        Score score;
    };
    // Together with the tempo track, 65,535 score tracks would make 65,536, one more than the
    // 16-bit track count can hold.
    Score manyTracks{140, std::vector<std::vector<ScoreEvent>>(65'535)};
    const Case cases[] = {
        {"a gap too long", {140, {{on(kMidiLongestDeltaTicks + 1, 60, 100)}}}},
        {"a later gap too long", {140, {{}, {on(5, 60, 1), off(kMidiLongestDeltaTicks + 6, 60)}}}},
        {"note 128", {140, {{on(0, 128, 100)}}}},
        {"note-off of note 200", {140, {{off(0, 200)}}}},
        {"velocity 128", {140, {{on(0, 60, 128)}}}},
        {"tempo 3", {3, {}}},
        {"65,535 tracks", manyTracks},
    };
    for (const Case& c : cases) {
        // Each case passes no roles, so only the score itself can cause the refusal.
        EXPECT_THROW(midiFileBytes(c.score, {}), std::invalid_argument) << c.name;
    }
    // Just inside the limits.
    Score most{4, std::vector<std::vector<ScoreEvent>>(65'534)};
    // 65,534 score tracks plus the tempo track make 65,535, the largest count. Tempo 4 is accepted
    // where tempo 3 was refused.
    EXPECT_EQ(MidiReader(midiFileBytes(most, {})).read().trackCount, 65'535);
}

}  // namespace
}  // namespace Vorn
