// The form of the built-in song: its sections by bar, as the composition writes them, the mix
// report measures them and the player names them while the song plays. Header only, so that the
// composition program, which the build runs before the library exists, reads the same table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "base/constants.h"

namespace Vorn {

// The score's tempo in beats per minute, and 4/4 throughout.
inline constexpr std::int32_t kSongTempoBpm = 140;
inline constexpr std::uint32_t kSongTicksPerBar = 4 * kTicksPerBeat;

struct SongSection {
    std::string_view name;
    int firstBar = 1;  // bars count from 1; both ends belong to the section
    int lastBar = 1;

    constexpr int bars() const { return lastBar - firstBar + 1; }
    constexpr std::uint32_t firstTick() const {
        return static_cast<std::uint32_t>(firstBar - 1) * kSongTicksPerBar;
    }
    constexpr std::uint32_t endTick() const {
        return static_cast<std::uint32_t>(lastBar) * kSongTicksPerBar;
    }
};

// In order and without gaps. The end holds the final hit (bar 82) and the tail of 1024 ticks,
// which ends in bar 84.
inline constexpr std::array<SongSection, 7> kSongSections = {{
    {"intro", 1, 16},
    {"build", 17, 32},
    {"main", 33, 48},
    {"breakdown", 49, 56},
    {"climax", 57, 72},
    {"outro", 73, 81},
    {"end", 82, 84},
}};

// The section of sections that holds tick, or null when none does.
constexpr const SongSection* sectionAtTick(std::span<const SongSection> sections,
                                           std::uint32_t tick) {
    for (const SongSection& section : sections) {
        if (tick >= section.firstTick() && tick < section.endTick()) {
            return &section;
        }
    }
    return nullptr;
}

// The section of the built-in song named name; a name it does not have stops the compiler
// where a constant asks for it.
constexpr const SongSection& songSection(std::string_view name) {
    for (const SongSection& section : kSongSections) {
        if (section.name == name) {
            return section;
        }
    }
    throw std::invalid_argument("the song has no such section");
}

}  // namespace Vorn
