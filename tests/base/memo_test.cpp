// The memo computes again whenever a key's bits change, and only then: +0 and -0 are different
// keys, and so are two NaNs with different payloads.
#include "base/memo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace Vorn {
namespace {

TEST(MemoTest, ComputesAgainExactlyWhenTheKeyBitsChange) {
    Memo<double, float, std::uint32_t> memo;
    int computed = 0;
    const auto get = [&](float x, std::uint32_t n) {
        return memo.get(x, n, [&] {
            ++computed;
            return static_cast<double>(x) * n;
        });
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float otherNan = std::bit_cast<float>(std::bit_cast<std::uint32_t>(nan) | 1u);
    struct Step {
        float x;
        std::uint32_t n;
        int computedAfter;
    };
    const Step steps[] = {
        {0.5f, 3, 1}, {0.5f, 3, 1},                  // the same bits: remembered
        {0.5f, 4, 2},                                // the second key changed
        {0.0f, 4, 3}, {-0.0f, 4, 4}, {-0.0f, 4, 4},  // -0 is not +0
        {nan, 4, 5},  {nan, 4, 5},   {otherNan, 4, 6},
        {0.5f, 3, 7},  // only the last keys are remembered
    };
    for (const Step& s : steps) {
        const double value = get(s.x, s.n);
        EXPECT_EQ(computed, s.computedAfter) << s.x << " " << s.n;
        if (s.x == s.x) {
            EXPECT_EQ(value, static_cast<double>(s.x) * s.n);
        }
    }
}

}  // namespace
}  // namespace Vorn
