/*
 * Checks the delta-sample decoder three ways: against hand-worked cases, against a plain
 * step-by-step decoder on repeatable pseudo-random bytes, and at the ends of its output range.
 */
#include "samples/delta_sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorn {
namespace {

// Copies the decoded length of floats out of the owned buffer so whole outputs compare with
// EXPECT_EQ.
std::vector<float> decode(const std::vector<std::uint8_t>& bytes) {
    const DecodedSample decoded =
        decodeDeltaSample(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return std::vector<float>(decoded.data.get(), decoded.data.get() + decoded.length);
}

// Divides in double and then narrows to float, as decodePlain does, so exact float equality holds.
std::vector<float> over127(const std::vector<int>& values) {
    std::vector<float> out;
    for (int v : values) {
        out.push_back(static_cast<float>(v / 127.0));
    }
    return out;
}

TEST(DeltaSampleTest, DecodesAtTwiceTheRate) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<int> doubled;
    };
    // First case: the running sums are 10, 15 and 12, and each gives itself doubled, then itself
    // plus the next sum. That makes 20, 25, 30, 27, 24 and 24, with the last sum paired with
    // itself.
    const std::vector<Case> cases = {
        {{10, 5, static_cast<std::uint8_t>(-3)}, {20, 25, 30, 27, 24, 24}},
        {{33}, {66, 66}},
        {{100}, {-56, -56}},                  // 200 wraps when doubled
        {{100, 100}, {-56, 44, -112, -112}},  // the running value 200 wraps to -56
        {{static_cast<std::uint8_t>(-105), 0}, {46, 46, 46, 46}},  // -210 wraps to +46
        {{static_cast<std::uint8_t>(-64), 0}, {-128, -128, -128, -128}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), over127(c.doubled));
    }
}

// The decoder step by step: running sums, the doubled-rate values, then each scaled.
std::vector<float> decodePlain(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> running(bytes.size());
    running[0] = bytes[0];
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        // The running sums wrap modulo 256 in uint8.
        running[i] = static_cast<std::uint8_t>(running[i - 1] + bytes[i]);
    }
    std::vector<float> out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The last byte has no successor, so it pairs with itself and the output stays twice the
        // input length.
        const std::uint8_t right = i + 1 < bytes.size() ? running[i + 1] : running[i];
        for (const std::uint8_t other : {running[i], right}) {
            // The sum wraps in eight bits and is read as signed, so 200 becomes -56.
            const auto sum =
                static_cast<std::int8_t>(static_cast<std::uint8_t>(running[i] + other));
            out.push_back(static_cast<float>(sum / 127.0));
        }
    }
    return out;
}

TEST(DeltaSampleTest, MatchesTheStepByStepDecoderOnEveryByte) {
    // The fixed seed makes the generated bytes the same on every run; each byte is the top eight
    // bits of the state.
    std::uint32_t state = 12345;
    for (const std::size_t length : {1u, 2u, 3u, 256u, 4099u}) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        EXPECT_EQ(decode(bytes), decodePlain(bytes)) << length;
    }
}

TEST(DeltaSampleTest, RangeOfTheDecoder) {
    // -64 doubled gives -128, and -128/127 lies just below -1.
    EXPECT_EQ(decode({static_cast<std::uint8_t>(-64)})[0], -1.0078740f);
    EXPECT_FLOAT_EQ(decode({static_cast<std::uint8_t>(-105)})[0], 0.36220473f);
    // The second output is the running value 63 plus the next running value, 64.
    EXPECT_EQ(decode({63, 1})[1], 1.0f);  // 63 + 64 = 127
}

}  // namespace
}  // namespace Vorn
