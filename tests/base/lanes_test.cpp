// Every lane operation against the scalar expression it stands for, over values that tell
// roundings, signed zeros, NaNs, subnormals and the edges of a threshold apart: a vectorised loop
// gives the bits of the scalar loop only if each operation does.
#include "base/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/lanes_widths.h"

namespace Vorn::Lanes {
namespace {

bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

constexpr float kThreshold = 0.00001f;

// Floats at the edges of rounding, of the threshold and of the float range.
std::vector<float> trickyFloats() {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 1.0000001f,
                                 -0.99999994f,
                                 0.1f,
                                 1.5f,
                                 -2.75f,
                                 kThreshold,
                                 -kThreshold,
                                 std::nextafter(kThreshold, 0.0f),
                                 -std::nextafter(kThreshold, 0.0f),
                                 std::nextafter(kThreshold, 1.0f),
                                 1e-39f,
                                 -1e-39f,
                                 3.4e38f,
                                 -3.4e38f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN()};
    std::uint32_t seed = 7;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f);
    }
    return values;
}

TEST(LanesTest, WideningNarrowingAndArithmeticGiveTheScalarBits) {
    const std::vector<float> v = trickyFloats();
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Floats a{v[i], v[(i + 1) % n], v[(i + 5) % n], v[(i + 11) % n]};
        const Floats b{v[(i + 3) % n], v[(i + 7) % n], v[(i + 2) % n], v[(i + 13) % n]};
        const double g = 0.5 + 0.01 * static_cast<double>(i);
        // A product and a sum in double, rounded to float: the reverb's and the track's shape.
        const Floats y = narrow(widenLow(a) * g + widenLow(b), widenHigh(a) * g + widenHigh(b));
        const Doubles r = roundToFloat(widenLow(a) * widenLow(b) - g);
        for (std::size_t k = 0; k < 4; ++k) {
            const float expected = static_cast<float>(static_cast<double>(a[k]) * g + b[k]);
            EXPECT_TRUE(sameBits(y[k], expected)) << i << " lane " << k;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            const double expected =
                static_cast<float>(static_cast<double>(a[k]) * static_cast<double>(b[k]) - g);
            EXPECT_TRUE(sameBits(r[k], expected)) << i << " lane " << k;
        }
        const Floats sum = a + b * 0.125f;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(sameBits(sum[k], a[k] + b[k] * 0.125f)) << i << " lane " << k;
        }
    }
}

// The subtraction of two floats in floats against the difference formed in double and rounded
// to a float: over the tricky values, pairs far apart in exponent (where the double difference is
// itself rounded), subnormals, and random floats of every exponent.
TEST(LanesTest, DifferenceOfFloatsIsTheRoundedDoubleDifference) {
    std::vector<float> v = trickyFloats();
    for (const int exponent : {-149, -130, -126, -60, -30, -29, -25, -24, -1, 0, 24, 30, 100}) {
        v.push_back(std::ldexp(1.0f, exponent));
        v.push_back(-std::ldexp(1.5f, exponent));
        v.push_back(std::nextafter(std::ldexp(1.0f, exponent), 0.0f));
    }
    std::uint32_t seed = 11;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Any finite float: the sign, exponent and significand bits at random.
        const float x = std::bit_cast<float>(seed & 0xff7fffffu);
        if (std::isfinite(x)) {
            v.push_back(x);
        }
    }
    const auto expectSame = [](double got, float a, float b) {
        const double expected = static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << a << " - " << b;
        } else {
            EXPECT_TRUE(sameBits(got, expected)) << a << " - " << b;
        }
    };
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (const std::size_t j : {i, (i + 1) % n, (i + 37) % n, (i + 1001) % n, n - 1 - i}) {
            expectSame(differenceOfFloats(static_cast<double>(v[i]), static_cast<double>(v[j])),
                       v[i], v[j]);
            const Doubles d = differenceOfFloats(Doubles{v[i], v[j]}, Doubles{v[j], v[i]});
            expectSame(d[0], v[i], v[j]);
            expectSame(d[1], v[j], v[i]);
        }
    }
}

TEST(LanesTest, FlushClampAndSelectFollowTheirScalarComparisons) {
    const auto flush = [](auto x, auto threshold) {
        return (x < threshold && x > -threshold) ? decltype(x){0} : x;
    };
    const std::vector<float> v = trickyFloats();
    for (std::size_t i = 0; i + 4 <= v.size(); ++i) {
        const Floats x{v[i], v[i + 1], v[i + 2], v[i + 3]};
        const Floats flushed = flushBelow(x, kThreshold);
        const Floats clamped = clamp(x, -1.0f, 1.0f);
        const Doubles wide = flushBelow(widenHigh(x), static_cast<double>(kThreshold));
        const Doubles folded = select(widenLow(x) > 0.5, 1.0 - widenLow(x), widenLow(x));
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(sameBits(flushed[k], flush(x[k], kThreshold))) << i << " lane " << k;
            float c = x[k] < -1.0f ? -1.0f : x[k];
            c = c > 1.0f ? 1.0f : c;
            EXPECT_TRUE(sameBits(clamped[k], c)) << i << " lane " << k;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            const double high = x[k + 2];
            EXPECT_TRUE(sameBits(wide[k], flush(high, static_cast<double>(kThreshold))));
            const double low = x[k];
            EXPECT_TRUE(sameBits(folded[k], low > 0.5 ? 1.0 - low : low));
        }
    }
}

TEST(LanesTest, TransposeLoadStoreAndZeroWatch) {
    float rows[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            rows[r][c] = static_cast<float>(10 * r + c);
        }
    }
    Floats a = load(rows[0]);
    Floats b = load(rows[1]);
    Floats c = load(rows[2]);
    Floats d = load(rows[3]);
    transpose(a, b, c, d);
    float columns[4][4];
    store(columns[0], a);
    store(columns[1], b);
    store(columns[2], c);
    store(columns[3], d);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(columns[k][r], rows[r][k]);
        }
    }
    // Only +0 in every lane counts as nothing written; -0 does not.
    EXPECT_TRUE(allZero(bitsOf(splat(0.0f)) | bitsOf(Floats{})));
    EXPECT_FALSE(allZero(bitsOf(Floats{0.0f, 0.0f, -0.0f, 0.0f})));
    EXPECT_FALSE(allZero(bitsOf(Floats{0.0f, 1e-45f, 0.0f, 0.0f})));
}

// What the routines written for both widths use, in the lanes dispatch runs (the base ones, then
// the wide ones where the processor has them), against the scalar expressions: each result is
// kept in memory inside the lanes and checked outside.
struct WidthResults {
    std::vector<float> narrowed;    // float(a * g + b), lane by lane
    std::vector<double> rounded;    // float(a * b - g), widened, from the low half
    std::vector<float> flushed;     // flushBelow(a, kThreshold)
    std::vector<float> clamped;     // a held to [-1, 1]
    std::vector<float> transposed;  // kFloatLanes rows of a, transposed
    std::vector<int> zero;          // whether a's bits are all clear
    std::size_t lanes = 0;
};

WidthResults runInLanes(const std::vector<float>& v) {
    WidthResults r;
    dispatch([&](auto kind) {
        using L = decltype(kind);
        using Floats = typename L::Floats;
        constexpr std::size_t kLanes = L::kFloatLanes;
        r.lanes = kLanes;
        const std::size_t n = v.size() - v.size() % kLanes;
        r.narrowed.resize(n);
        r.rounded.resize(n / 2);
        r.flushed.resize(n);
        r.clamped.resize(n);
        r.zero.resize(n / kLanes);
        for (std::size_t i = 0; i < n; i += kLanes) {
            const Floats a = loadAs<Floats>(&v[i]);
            const Floats b = loadAs<Floats>(&v[(i + kLanes) % n]);
            const double g = 0.5 + 0.01 * static_cast<double>(i);
            storeFrom(&r.narrowed[i],
                      narrow(widenLow(a) * g + widenLow(b), widenHigh(a) * g + widenHigh(b)));
            storeFrom(&r.rounded[i / 2], roundToFloat(widenLow(a) * widenLow(b) - g));
            storeFrom(&r.flushed[i], flushBelow(a, kThreshold));
            storeFrom(&r.clamped[i], clamp(a, -1.0f, 1.0f));
            r.zero[i / kLanes] = allZero(bitsOf(a));
        }
        Floats rows[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) {
            rows[k] = loadAs<Floats>(&v[k * kLanes]);
        }
        transpose(rows);
        r.transposed.resize(kLanes * kLanes);
        for (std::size_t k = 0; k < kLanes; ++k) {
            storeFrom(&r.transposed[k * kLanes], rows[k]);
        }
    });
    return r;
}

TEST(LanesTest, EveryWidthGivesTheScalarBits) {
    std::vector<float> v = trickyFloats();
    // Stretches of zeros of both signs, so that allZero meets every case.
    v.insert(v.end(), {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f,
                       0.0f, 0.0f, 0.0f, 0.0f});
    const Testing::StartUpWidthAfterwards restore;
    for (const Width width : {Width::Base, Width::Wide}) {
        useWidth(width);
        const WidthResults r = runInLanes(v);
        SCOPED_TRACE(testing::Message() << r.lanes << " float lanes");
        const std::size_t n = r.narrowed.size();
        const std::size_t lanes = r.lanes;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t start = i - i % lanes;
            const float a = v[i];
            const float b = v[(start + lanes) % n + i % lanes];
            const double g = 0.5 + 0.01 * static_cast<double>(start);
            EXPECT_TRUE(sameBits(r.narrowed[i], static_cast<float>(static_cast<double>(a) * g + b)))
                << i;
            const float flushed = (a < kThreshold && a > -kThreshold) ? 0.0f : a;
            EXPECT_TRUE(sameBits(r.flushed[i], flushed)) << i;
            float c = a < -1.0f ? -1.0f : a;
            c = c > 1.0f ? 1.0f : c;
            EXPECT_TRUE(sameBits(r.clamped[i], c)) << i;
            if (i % lanes < lanes / 2) {
                const double rounded =
                    static_cast<float>(static_cast<double>(a) * static_cast<double>(b) - g);
                EXPECT_TRUE(sameBits(r.rounded[start / 2 + i % lanes], rounded)) << i;
            }
        }
        for (std::size_t i = 0; i < r.zero.size(); ++i) {
            bool zero = true;
            for (std::size_t k = 0; k < lanes; ++k) {
                zero = zero && std::bit_cast<std::uint32_t>(v[i * lanes + k]) == 0;
            }
            EXPECT_EQ(r.zero[i] != 0, zero) << i;
        }
        for (std::size_t row = 0; row < lanes; ++row) {
            for (std::size_t k = 0; k < lanes; ++k) {
                EXPECT_TRUE(sameBits(r.transposed[k * lanes + row], v[row * lanes + k]));
            }
        }
    }
}

// Near a point halfway between two floats: within 2^13 units in the last place of it, so that
// every double off it by less than 2^-40 of itself rounds to the same float, and in each width
// whichever lane such a double sits in.
TEST(LanesTest, NearFloatHalfwayGuardsEveryRounding) {
    const double halfway = 1.0 + 0x1p-24;  // between the floats 1 and 1 + 2^-23
    const double unit = 0x1p-52;
    const struct {
        double x;
        bool near;
    } cases[] = {{halfway, true},
                 {halfway + 8191 * unit, true},
                 {halfway - 8192 * unit, true},
                 {halfway + 8192 * unit, false},
                 {halfway - 8193 * unit, false},
                 {1.0, false},
                 {1.0 + 0x1p-23, false},
                 {0.5 + 0x1p-25, true},
                 {0.0, false},
                 {4.1e-7, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(nearFloatHalfway(c.x), c.near) << c.x;
    }

    std::uint64_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // Values from about 4e-7 to 1, as the pad's exponentials.
        const double x = std::ldexp(1.0 + static_cast<double>(seed >> 11) * 0x1p-53,
                                    -1 - static_cast<int>(seed % 21));
        if (!nearFloatHalfway(x)) {
            ASSERT_EQ(static_cast<float>(x - x * 0x1p-40), static_cast<float>(x + x * 0x1p-40))
                << x;
        }
    }

    const Testing::StartUpWidthAfterwards restore;
    for (const Width width : {Width::Base, Width::Wide}) {
        useWidth(width);
        dispatch([&](auto kind) {
            using Doubles = typename decltype(kind)::Doubles;
            constexpr std::size_t kLanes = decltype(kind)::kDoubleLanes;
            std::vector<double> values(2 * kLanes, 1.0 + 0x1p-30);
            EXPECT_FALSE(
                anyNearFloatHalfway(loadAs<Doubles>(&values[0]), loadAs<Doubles>(&values[kLanes])));
            for (std::size_t lane = 0; lane < values.size(); ++lane) {
                values[lane] = halfway;
                EXPECT_TRUE(anyNearFloatHalfway(loadAs<Doubles>(&values[0]),
                                                loadAs<Doubles>(&values[kLanes])))
                    << kLanes << " lanes, lane " << lane;
                values[lane] = 1.0 + 0x1p-30;
            }
        });
    }
}

}  // namespace
}  // namespace Vorn::Lanes
