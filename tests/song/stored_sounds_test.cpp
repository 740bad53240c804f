#include "song/stored_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "samples/sample_bank.h"

namespace Vorn {
namespace {

// Running values: the stored first value and the running sums of the differences, as signed
// 8-bit numbers, kept here without wrapping so that a wrap shows up as a value out of range.
std::vector<int> runningValues(std::span<const std::uint8_t> bytes) {
    std::vector<int> values;
    int sum = 0;
    for (std::uint8_t b : bytes) {
        sum += static_cast<std::int8_t>(b);
        values.push_back(sum);
    }
    return values;
}

// Sign changes per second at 44100 Hz: low for a kick, high for hats.
double crossingsPerSecond(const std::vector<int>& values) {
    int crossings = 0;
    int previousSign = 0;
    for (int v : values) {
        const int sign = (v > 0) - (v < 0);
        if (sign != 0 && previousSign != 0 && sign != previousSign) {
            ++crossings;
        }
        if (sign != 0) {
            previousSign = sign;
        }
    }
    return crossings * 44100.0 / static_cast<double>(values.size());
}

TEST(StoredSoundsTest, LengthsAndUnwrappedRunningValues) {
    constexpr std::size_t kLengths[] = {8192, 8192, 16384, 32768, 32892};
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        const auto bytes = storedSoundBytes(k);
        ASSERT_EQ(bytes.size(), kLengths[k]) << "sound " << k;
        const std::vector<int> values = runningValues(bytes);
        const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        EXPECT_GE(*lowest, -64) << "sound " << k;
        EXPECT_LE(*highest, 63) << "sound " << k;
        // Loud, so nothing is lost to the 8-bit steps, and silent at the end: no click.
        EXPECT_GE(std::max(-*lowest, *highest), 55) << "sound " << k;
        EXPECT_EQ(values.back(), 0) << "sound " << k;
    }
    EXPECT_TRUE(storedSoundBytes(kStoredSoundCount).empty());
}

TEST(StoredSoundsTest, EachSoundHasItsCharacter) {
    std::vector<double> crossings;
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        crossings.push_back(crossingsPerSecond(runningValues(storedSoundBytes(k))));
    }
    EXPECT_LT(crossings[0], 400.0);   // kick: a low sine sweep
    EXPECT_GT(crossings[1], 1000.0);  // clap: band-passed noise
    EXPECT_GT(crossings[2], 7000.0);  // hats: metal and noise high-passed at 3 kHz
    EXPECT_GT(crossings[3], 6000.0);  // crash
    EXPECT_LT(crossings[4], 3000.0);  // stab: a tonal chord
    EXPECT_GT(crossings[4], 200.0);
}

TEST(StoredSoundsTest, LoadedIntoTheBankAtTwiceTheirLength) {
    SampleBank bank{SampleBank::Empty{}};
    loadDeltaSamples(bank);
    constexpr std::uint32_t kDecodedLengths[] = {16384, 16384, 32768, 65536, 65784};
    for (std::uint32_t k = 0; k < kStoredSoundCount; ++k) {
        const Sample* sample = bank.find(kFirstStoredSoundId + static_cast<std::int32_t>(k));
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->length, kDecodedLengths[k]);
        EXPECT_EQ(sample->baseFrequency, 440.0f);
        const auto [lowest, highest] =
            std::minmax_element(sample->data.get(), sample->data.get() + sample->length);
        // Unwrapped running values decode within [-128/127, 126/127].
        EXPECT_GE(*lowest, -128.0f / 127.0f);
        EXPECT_LE(*highest, 126.0f / 127.0f);
        EXPECT_GT(std::max(-*lowest, *highest), 0.85f) << "sound " << k;
    }
    // The kick reaches full scale: its running values span the whole -64..63 range.
    const Sample* kick = bank.find(kFirstStoredSoundId);
    const float peak =
        *std::max_element(kick->data.get(), kick->data.get() + kick->length,
                          [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GE(std::fabs(peak), 124.0f / 127.0f);
}

}  // namespace
}  // namespace Vorn
