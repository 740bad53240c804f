/*
 * Checks that trackRoles gives one distinct word per track of the built-in score, using only
 * lowercase letters and hyphens. Also checks that trackName writes the index in at least two
 * digits, adding the separator and role only when a non-empty role exists.
 */
#include "song/track_roles.h"

#include <gtest/gtest.h>

#include <set>

#include "render/score.h"
#include "song/score_data.h"

namespace Vorn {
namespace {

TEST(TrackRolesTest, NamesEveryTrackOfTheSongOnceInAWord) {
    const auto roles = trackRoles();
    EXPECT_EQ(roles.size(), loadScore(builtInScore()).tracks.size());
    std::set<std::string_view> distinct(roles.begin(), roles.end());
    EXPECT_EQ(distinct.size(), roles.size());
    for (const std::string_view role : roles) {
        EXPECT_FALSE(role.empty());
        EXPECT_EQ(role.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos)
            << role;
    }
}

TEST(TrackRolesTest, TrackNamesForPeopleAndFiles) {
    // Index 1 has an empty role and index 3 has no role at all; both give the bare number.
    const std::string_view roles[] = {"kick", "", "pad-low"};
    struct Case {
        std::uint32_t track;
        char separator;
        std::string name;
    };
    const Case cases[] = {
        {0, ' ', "00 kick"},    {0, '-', "00-kick"}, {1, '-', "01"},  // a role left empty
        {2, '-', "02-pad-low"}, {3, '-', "03"},      {123, ' ', "123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trackName(c.track, roles, c.separator), c.name);
    }
    EXPECT_EQ(trackName(7, trackRoles(), '-'), "07-arp");
}

}  // namespace
}  // namespace Vorn
