/*
 * Tests the Reverb effect and the Comb and Allpass lines it is built from, reached through comb(i)
 * and allpass(i). The tests cover the defaults and line lengths, first-sample arithmetic on empty
 * lines, the comb's loop gain and its pass-through cases, the allpass echo, and the flushing of
 * tiny cells. They also cover clamping with no wet signal and a tail that ends in exact silence.
 * Parameter changes must update feedback and damp while keeping positions and filter states.
 * Several reverbs processed side by side must give, bit for bit, what each gives through its own
 * block path.
 */
#include "effects/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/effects/effect_test_support.h"

namespace Vorn::Effects {
namespace {

using Testing::testSignal;

// The song's reverb settings, reused by the tail and parameter-change tests.
void setSongSettings(Reverb& reverb) {
    reverb.setParameter(Reverb::kDry, 1.0f);
    reverb.setParameter(Reverb::kWet, 0.75f);
    reverb.setParameter(Reverb::kDamping, 0.25f);
    reverb.setParameter(Reverb::kRoomSize, 0.96f);
}

TEST(ReverbTest, DefaultsAndUnits) {
    Reverb reverb;
    EXPECT_EQ(reverb.parameter(Reverb::kDry), 1.0f);
    EXPECT_EQ(reverb.parameter(Reverb::kWet), 0.1f);
    EXPECT_EQ(reverb.parameter(Reverb::kRoomSize), 0.84f);
    EXPECT_EQ(reverb.parameter(Reverb::kDamping), 0.2f);

    // Lengths are listed by comb index, and every comb starts at position 0 with no filter state.
    const std::int32_t combLengths[] = {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116};
    for (std::uint32_t i = 0; i < Reverb::kCombCount; ++i) {
        EXPECT_EQ(reverb.comb(i).length(), combLengths[i]);
        // Each comb's feedback takes the room size and its damp takes the damping unchanged, here
        // 0.84 and 0.2.
        EXPECT_EQ(reverb.comb(i).feedback, 0.84f);
        EXPECT_EQ(reverb.comb(i).damp, 0.2f);
        EXPECT_EQ(reverb.comb(i).position(), 0);
        EXPECT_EQ(reverb.comb(i).filterState(), 0.0f);
    }
    const std::int32_t allpassLengths[] = {225, 556, 441, 341};
    for (std::uint32_t i = 0; i < Reverb::kAllpassCount; ++i) {
        EXPECT_EQ(reverb.allpass(i).length(), allpassLengths[i]);
        // Allpass feedback stays at 0.5; the parameter-change test below checks that song settings
        // leave it there.
        EXPECT_EQ(reverb.allpass(i).feedback(), 0.5f);
        EXPECT_EQ(reverb.allpass(i).position(), 0);
    }
}

// Empty lines: every comb passes its input and every allpass returns -0.5 times its input, so
// the diffused signal is x / 16.
TEST(ReverbTest, FirstSample) {
    {
        Reverb reverb;
        // 0.5 × dry 1 plus wet 0.1 × 0.5 / 16 gives 0.5 + 0.003125.
        EXPECT_EQ(reverb.process(0.5f), 0.503125f);
    }
    {
        Reverb reverb;
        EXPECT_EQ(reverb.process(1.0f), 1.0f);  // 1.00625, clamped
    }
    {
        Reverb reverb;
        reverb.setParameter(Reverb::kDry, 0.5f);
        // 0.5 × 1 + 0.1 × 1 / 16 = 0.50625.
        EXPECT_FLOAT_EQ(reverb.process(1.0f), 0.50625f);
    }
    {
        Reverb reverb;
        reverb.setParameter(Reverb::kDry, 0.0f);
        reverb.setParameter(Reverb::kWet, 1.0f);
        // With wet alone, -0.8 / 16 = -0.05.
        EXPECT_FLOAT_EQ(reverb.process(-0.8f), -0.05f);
    }
}

TEST(ReverbTest, CombLoopGainIsWeightedByFeedbackMinusDamp) {
    // At 0 Hz the loop gain is 0.84 x (0.84 - 0.2) / (1 - 0.2) = 0.672, so a constant input
    // settles at 1 / (1 - 0.672).
    Comb comb(10);
    comb.feedback = 0.84f;
    comb.damp = 0.2f;
    EXPECT_EQ(comb.process(1.0f), 1.0f);  // an empty line returns the input
    float y = 0.0f;
    // That is about 500 trips round the line of 10, so the 0.672^500 remainder is far below the
    // 1e-4 tolerance.
    for (int n = 1; n < 5000; ++n) {
        y = comb.process(1.0f);
    }
    // 1 / 0.328 ≈ 3.0488.
    EXPECT_NEAR(y, 1.0 / (1.0 - 0.672), 1e-4);
}

TEST(ReverbTest, CombReturnsItsInputWithoutFeedback) {
    Comb comb(7);
    comb.feedback = 0.84f;
    comb.damp = 0.2f;
    // The line is filled with sound first, so the zero-feedback pass has something to leave out.
    for (int n = 0; n < 100; ++n) {
        comb.process(testSignal(n));
    }
    comb.feedback = 0.0f;  // roomSize 0: the line still holds sound, but it is not heard
    for (int n = 100; n < 200; ++n) {
        ASSERT_EQ(comb.process(testSignal(n)), testSignal(n));
    }
}

TEST(ReverbTest, RoomSizeEqualToDampingKeepsEveryCombTransparent) {
    Reverb reverb;
    reverb.setParameter(Reverb::kRoomSize, 0.3f);
    reverb.setParameter(Reverb::kDamping, 0.3f);
    // At equal values the factor (feedback - damp) in the loop gain above is 0, and every comb's
    // filter state must stay exactly 0 at every sample.
    for (int n = 0; n < 5000; ++n) {
        reverb.process(testSignal(n));
        for (std::uint32_t i = 0; i < Reverb::kCombCount; ++i) {
            ASSERT_EQ(reverb.comb(i).filterState(), 0.0f) << "comb " << i << " sample " << n;
        }
    }
    Comb comb(5);
    comb.feedback = 0.45f;
    comb.damp = 0.45f;
    // A lone comb with feedback and damp both at 0.45 returns its input exactly.
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(comb.process(testSignal(n)), testSignal(n));
    }
}

TEST(ReverbTest, AllpassFirstPassAndEcho) {
    Allpass allpass(3, 0.5f);
    EXPECT_EQ(allpass.process(1.0f), -0.5f);  // w = 1 goes into the line
    // The line of 3 has not yet brought the first sample back.
    EXPECT_EQ(allpass.process(0.0f), 0.0f);
    EXPECT_EQ(allpass.process(0.0f), 0.0f);
    EXPECT_EQ(allpass.process(0.0f), 0.75f);  // d = 1, w = 0.5: 1 - 0.25
    // Four calls over a line of 3 leave the position at 4 mod 3 = 1.
    EXPECT_EQ(allpass.position(), 1);
}

// A cell below the threshold is cleared as the position reaches it, before it is read.
TEST(ReverbTest, TinyValuesAreFlushedBeforeTheyAreReadAgain) {
    Comb comb(3);
    comb.feedback = 0.5f;
    comb.damp = 0.0f;
    EXPECT_EQ(comb.process(5e-6f), 5e-6f);
    comb.process(0.0f);
    comb.process(0.0f);
    // Over a line of 3, the fourth call reads the cell the first call wrote, and it must come back
    // as 0.
    EXPECT_EQ(comb.process(0.0f), 0.0f);
    EXPECT_EQ(comb.filterState(), 0.0f);

    Allpass allpass(3, 0.5f);
    allpass.process(5e-6f);
    allpass.process(0.0f);
    allpass.process(0.0f);
    // The allpass line of 3 is read again on the fourth call and likewise gives 0.
    EXPECT_EQ(allpass.process(0.0f), 0.0f);
}

TEST(ReverbTest, NoWetPassesTheInputClamped) {
    Reverb reverb;
    reverb.setParameter(Reverb::kWet, 0.0f);
    for (int n = 0; n < 5000; ++n) {
        // The signal is scaled by 1.6 so that samples outside [-1, 1] exercise the clamp; with wet
        // at 0 the output is dry × x, clamped.
        const float x = testSignal(n) * 1.6f;
        ASSERT_EQ(reverb.process(x), std::clamp(x, -1.0f, 1.0f)) << "sample " << n;
    }
}

TEST(ReverbTest, TailEndsInExactSilence) {
    Reverb reverb;
    setSongSettings(reverb);
    for (int n = 0; n < 44100; ++n) {
        reverb.process(testSignal(n));
    }
    int silentRun = 0;
    int n = 0;
    // Two seconds of exact zeros is longer than any path through the combs and allpasses.
    for (; n < 20 * 44100 && silentRun < 88200; ++n) {
        // Any nonzero sample resets the run, so only an unbroken 88200 zeros (two seconds) ends
        // the loop early.
        silentRun = reverb.process(0.0f) == 0.0f ? silentRun + 1 : 0;
    }
    ASSERT_EQ(silentRun, 88200) << "no exact silence within 20 s";
    for (std::uint32_t i = 0; i < Reverb::kCombCount; ++i) {
        // The combs' damping filters must also rest at exactly 0.
        EXPECT_EQ(reverb.comb(i).filterState(), 0.0f);
    }
}

TEST(ReverbTest, ParameterChangeKeepsLinesAndFilterStates) {
    Reverb reverb;
    for (int n = 0; n < 3000; ++n) {
        reverb.process(testSignal(n));
    }
    float states[Reverb::kCombCount];
    std::int32_t positions[Reverb::kCombCount];
    for (std::uint32_t i = 0; i < Reverb::kCombCount; ++i) {
        states[i] = reverb.comb(i).filterState();
        positions[i] = reverb.comb(i).position();
    }
    // Song settings change feedback and damp on every comb at once, while positions and filter
    // states stay as they were.
    setSongSettings(reverb);
    for (std::uint32_t i = 0; i < Reverb::kCombCount; ++i) {
        EXPECT_EQ(reverb.comb(i).filterState(), states[i]);
        EXPECT_EQ(reverb.comb(i).position(), positions[i]);
        EXPECT_EQ(reverb.comb(i).feedback, 0.96f);
        EXPECT_EQ(reverb.comb(i).damp, 0.25f);
    }
    for (std::uint32_t i = 0; i < Reverb::kAllpassCount; ++i) {
        // Each call advances every allpass by one cell, so after 3000 calls its position is 3000
        // modulo its length.
        EXPECT_EQ(reverb.allpass(i).position(), 3000 % reverb.allpass(i).length());
        EXPECT_EQ(reverb.allpass(i).feedback(), 0.5f);
    }

    // The shared helper gets a factory for fresh reverbs and a count of 5000.
    Testing::expectParameterChangesKeepAudioState([] { return std::make_unique<Reverb>(); }, 5000);
}

// Reverbs of several tracks side by side (their combs two by two in one loop) against each one's
// own block path: one to three of them, with their own settings and inputs that fall silent long
// enough for some to rest, over blocks of varied size, in either width of lanes by turns.
TEST(ReverbTest, SideBySideGivesTheBitsOfEachAlone) {
    for (std::size_t count = 1; count <= 3; ++count) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<Reverb>> together;
        std::vector<std::unique_ptr<Reverb>> alone;
        for (std::size_t k = 0; k < count; ++k) {
            for (auto* list : {&together, &alone}) {
                list->push_back(std::make_unique<Reverb>());
                // Track k gets room size 0.8 + 0.05k and damping 0.1(k + 1): 0.8 with 0.1, 0.85
                // with 0.2, and 0.9 with 0.3.
                list->back()->setParameter(Reverb::kRoomSize, 0.8f + 0.05f * static_cast<float>(k));
                list->back()->setParameter(Reverb::kDamping, 0.1f * static_cast<float>(k + 1));
            }
        }
        // Track k sounds for a while, then rests, each on its own schedule.
        const auto signal = [](std::size_t k, std::int32_t n) {
            // The periods are 6000, 8500 and 11000 samples: sound in the first third, then zeros
            // of alternating sign.
            const std::int32_t period = 6000 + 2500 * static_cast<std::int32_t>(k);
            return n % period < period / 3 ? testSignal(n + 77 * static_cast<std::int32_t>(k))
                                           : (n % 2 == 0 ? 0.0f : -0.0f);
        };
        std::vector<std::vector<float>> blocks(count, std::vector<float>(kMaxBlockFrames));
        std::vector<std::vector<float>> expected(count, std::vector<float>(kMaxBlockFrames));
        std::vector<Effect*> effects;
        std::vector<float*> pointers;
        for (std::size_t k = 0; k < count; ++k) {
            effects.push_back(together[k].get());
            pointers.push_back(blocks[k].data());
        }
        const Vorn::Testing::StartUpWidthAfterwards restore;
        std::int32_t n = 0;
        // The loop runs until 40000 samples have passed, and the width of lanes is chosen anew
        // each round.
        for (std::uint32_t round = 0; n < 40000; ++round) {
            Vorn::Testing::useWidthOfRound(round);
            // Frame counts run from 1 to kMaxBlockFrames, as 1 + (61 × round) mod kMaxBlockFrames,
            // so a block is never empty.
            const std::uint32_t frames = 1 + (round * 61) % kMaxBlockFrames;
            for (std::size_t k = 0; k < count; ++k) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // Both copies get the same input, and the lone reverb processes its copy in
                    // place.
                    blocks[k][i] = expected[k][i] = signal(k, n + static_cast<std::int32_t>(i));
                }
                alone[k]->processBlock(expected[k].data(), frames);
            }
            // One static call processes every track's block at once, writing the results in place.
            Reverb::processSideBySide(effects, pointers, frames);
            for (std::size_t k = 0; k < count; ++k) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // The outputs are compared bit for bit, so even the sign of a zero must match.
                    ASSERT_TRUE(Testing::sameBits(expected[k][i], blocks[k][i]))
                        << "reverb " << k << " sample " << n + static_cast<std::int32_t>(i);
                }
            }
            n += static_cast<std::int32_t>(frames);
        }
        // After the last block, each comb's filter state and position must match as well, not only
        // the output.
        for (std::size_t k = 0; k < count; ++k) {
            for (std::uint32_t c = 0; c < Reverb::kCombCount; ++c) {
                EXPECT_TRUE(Testing::sameBits(together[k]->comb(c).filterState(),
                                              alone[k]->comb(c).filterState()));
                EXPECT_EQ(together[k]->comb(c).position(), alone[k]->comb(c).position());
            }
        }
    }
}

}  // namespace
}  // namespace Vorn::Effects
