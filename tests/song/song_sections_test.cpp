#include "song/song_sections.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "render/score.h"
#include "song/score_data.h"

namespace Vorn {
namespace {

// The last tick on which the score has an event, and the tick after the tail of 1024 ticks.
struct SongSpan {
    std::uint32_t lastEventTick = 0;
    std::uint32_t endTick = 0;
};

SongSpan builtInSpan() {
    SongSpan span;
    for (const auto& track : loadScore(builtInScore()).tracks) {
        if (!track.empty()) {
            span.lastEventTick = std::max(span.lastEventTick, track.back().tick);
        }
    }
    span.endTick = span.lastEventTick + 1 + 1024;
    return span;
}

TEST(SongSectionsTest, CoverTheWholeSongInOrderWithoutGaps) {
    ASSERT_FALSE(kSongSections.empty());
    EXPECT_EQ(kSongSections.front().firstBar, 1);
    for (std::size_t i = 0; i < kSongSections.size(); ++i) {
        EXPECT_GE(kSongSections[i].bars(), 1) << kSongSections[i].name;
        if (i > 0) {
            EXPECT_EQ(kSongSections[i].firstBar, kSongSections[i - 1].lastBar + 1)
                << kSongSections[i].name;
        }
    }
    // The last section holds the song's last tick, and ends in the bar where the tail ends.
    const SongSpan span = builtInSpan();
    EXPECT_GE(kSongSections.back().endTick(), span.endTick);
    EXPECT_LT(kSongSections.back().endTick() - span.endTick, kSongTicksPerBar);
    // The final hit, the song's last note-on, opens the end.
    EXPECT_EQ(sectionAtTick(kSongSections, span.lastEventTick)->name, "end");
}

TEST(SongSectionsTest, SectionOfATick) {
    struct Case {
        std::uint32_t tick;
        std::string_view section;  // empty for none
    };
    const Case cases[] = {
        {0, "intro"},
        {16 * kSongTicksPerBar - 1, "intro"},
        {16 * kSongTicksPerBar, "build"},
        {48 * kSongTicksPerBar + 5, "breakdown"},
        {56 * kSongTicksPerBar, "climax"},
        {84 * kSongTicksPerBar - 1, "end"},
        {84 * kSongTicksPerBar, ""},
        {UINT32_MAX, ""},
    };
    for (const Case& c : cases) {
        const SongSection* section = sectionAtTick(kSongSections, c.tick);
        EXPECT_EQ(section != nullptr ? section->name : "", c.section) << c.tick;
    }
    EXPECT_EQ(sectionAtTick({}, 0), nullptr);
    static_assert(songSection("climax").firstBar == 57);
    static_assert(songSection("outro").lastBar == 81);
}

}  // namespace
}  // namespace Vorn
