// The song's details for people and scripts (--info): title, length, tempo, tracks with their
// roles and notes, and sections by bar and time. Read from the score alone, so they print at
// once, before anything of the song is built.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/score.h"
#include "song/song_sections.h"

namespace Vorn {

struct SongInfo {
    struct Track {
        std::uint32_t number = 0;
        std::string_view role;  // empty where the song names none
        std::uint32_t notes = 0;
    };
    struct Section {
        std::string_view name;
        int firstBar = 1;
        int lastBar = 1;
        std::uint64_t firstFrame = 0;
        std::uint64_t endFrame = 0;  // the song's end where the section reaches past it
    };

    std::string_view title;
    std::string_view artist;
    std::uint64_t frames = 0;  // the whole run: the song and its tail
    std::int32_t nominalTempo = 0;
    double playedTempo = 0.0;  // beats per minute at the whole frames a tick is given
    std::vector<Track> tracks;
    std::vector<Section> sections;
};

SongInfo songInfo(const Score& score, std::string_view title, std::string_view artist,
                  std::span<const std::string_view> roles, std::span<const SongSection> sections);

// Lines of "Name: value" and indented tables, for a terminal.
std::string songInfoText(const SongInfo& info);
// One JSON object on one line, with a newline: numbers of seconds to the millisecond.
std::string songInfoJson(const SongInfo& info);

}  // namespace Vorn
