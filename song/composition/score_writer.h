// The composition's notes per track and their translation into the player's score bytes: a note
// becomes a note-on and a note-off, each track's events sorted by tick with the note-offs of a
// tick before its note-ons, written as little-endian records with 16-bit delta ticks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace Composition {

struct Note {
    int tick = 0;
    int lengthTicks = 0;
    int pitch = 0;
    int velocity = 0;
    int endTick() const { return tick + lengthTicks; }
};

// The notes one track plays. A note struck again while it still sounds cuts the earlier one
// short, as a drummer's second hit or a player's repeated key would.
class Part {
public:
    void play(int tick, int lengthTicks, int pitch, int velocity) {
        if (lengthTicks <= 0 || velocity < 1 || velocity > 127) {
            std::fprintf(stderr, "compose: note %d at tick %d has length %d, velocity %d\n", pitch,
                         tick, lengthTicks, velocity);
            std::exit(1);
        }
        for (Note& earlier : notes) {
            if (earlier.pitch == pitch && earlier.tick < tick && earlier.endTick() > tick) {
                earlier.lengthTicks = tick - earlier.tick;
            } else if (earlier.pitch == pitch && earlier.tick == tick) {
                std::fprintf(stderr, "compose: note %d struck twice at tick %d\n", pitch, tick);
                std::exit(1);
            }
        }
        notes.push_back({tick, lengthTicks, pitch, velocity});
    }

    const std::vector<Note>& all() const { return notes; }
    std::size_t size() const { return notes.size(); }

private:
    std::vector<Note> notes;
};

class ScoreWriter {
public:
    explicit ScoreWriter(int tempoBpm) : tempo(tempoBpm) {}

    template <std::size_t N>
    std::vector<std::uint8_t> write(const std::array<Part, N>& parts) const {
        std::vector<std::uint8_t> bytes;
        putInt32(bytes, static_cast<std::int32_t>(N));
        putInt32(bytes, tempo);
        for (const Part& part : parts) {
            const std::vector<Event> events = eventsOf(part);
            putInt32(bytes, static_cast<std::int32_t>(events.size()));
            int previousTick = 0;
            for (const Event& e : events) {
                const int delta = e.tick - previousTick;
                if (delta < 0 || delta > 0xffff) {
                    std::fprintf(stderr, "compose: delta of %d ticks does not fit\n", delta);
                    std::exit(1);
                }
                bytes.push_back(e.on ? 1 : 0);
                bytes.push_back(static_cast<std::uint8_t>(delta & 0xff));
                bytes.push_back(static_cast<std::uint8_t>(delta >> 8));
                bytes.push_back(static_cast<std::uint8_t>(e.pitch));
                if (e.on) {
                    bytes.push_back(static_cast<std::uint8_t>(e.velocity));
                }
                previousTick = e.tick;
            }
        }
        return bytes;
    }

private:
    struct Event {
        int tick = 0;
        bool on = false;
        int pitch = 0;
        int velocity = 0;
    };

    // Note-offs of a tick come before its note-ons, so a note can be struck again on the
    // tick it ends; ties are broken by pitch so the order never depends on the writing order.
    static std::vector<Event> eventsOf(const Part& part) {
        std::vector<Event> events;
        for (const Note& n : part.all()) {
            events.push_back({n.tick, true, n.pitch, n.velocity});
            events.push_back({n.endTick(), false, n.pitch, 0});
        }
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return std::tuple(a.tick, a.on, a.pitch) < std::tuple(b.tick, b.on, b.pitch);
        });
        return events;
    }

    static void putInt32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((u >> (8 * i)) & 0xff));
        }
    }

    int tempo = 0;
};

}  // namespace Composition
