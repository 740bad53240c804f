#include "song/track_roles.h"

#include <gtest/gtest.h>

#include <set>

#include "player/score.h"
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

}  // namespace
}  // namespace Vorn
