/*
 * Checks the random generator and the sample bank built from it. The generator's first values from
 * its initial seed are pinned, and its bulk fill is compared with repeated single draws. The bank
 * is checked for repeatable contents, lookup by id where the newest entry wins, the order of its
 * entry list, the size, base frequency and chosen values of each basic table, and how many draws
 * construction uses. One bank is built per suite from a fresh generator, and the value drawn right
 * after construction shows where that build left the sequence.
 */
#include "samples/sample_bank.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "samples/pad_wavetable.h"
#include "samples/random.h"

namespace Vorn {
namespace {

// Gives each added table a uniform value, so a test can tell which of several tables `find`
// returned.
std::unique_ptr<float[]> filled(std::uint32_t length, float value) {
    auto data = std::make_unique<float[]>(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        data[i] = value;
    }
    return data;
}

TEST(RandomTest, FirstValuesFromTheInitialSeed) {
    Random random;
    EXPECT_FLOAT_EQ(random.nextRandom(), 1.5652739e-05f);
    EXPECT_FLOAT_EQ(random.nextRandom(), 0.26307559f);
    EXPECT_FLOAT_EQ(random.nextRandom(), -0.48879141f);
}

// Filling draws what as many single draws would, and leaves the sequence where they would: for
// counts around the streams' round, and from seeds whose products wrap, negative ones too.
TEST(RandomTest, FillDrawsTheSequenceInOrder) {
    // The seeds include both ends of the 32-bit range and a negative value, so the generator's
    // products wrap.
    for (const std::int32_t seed : {Random::kInitialSeed, -123456789, 2147483647, INT32_MIN}) {
        for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 44100u}) {
            Random single(seed);
            Random filled(seed);
            std::vector<float> expected(count);
            for (float& value : expected) {
                value = single.nextRandom();
            }
            // Every slot starts at -2.0f, so a slot that `fill` skips keeps that marker instead of
            // a drawn value.
            std::vector<float> values(count, -2.0f);
            filled.fill(values);
            ASSERT_EQ(values, expected) << "seed " << seed << ", " << count << " values";
            // After `fill`, the next draw must equal the next single draw. This shows that `fill`
            // advanced the state by exactly `count` draws.
            EXPECT_EQ(filled.nextRandom(), single.nextRandom())
                << "seed " << seed << ", " << count << " values";
        }
    }
}

// Each bank draws from the generator it is given: two built in one process from fresh ones are
// the same, bit for bit, whatever was built before.
TEST(SampleBankTest, TwoBanksFromFreshGeneratorsAreIdentical) {
    Random first;
    const SampleBank a(first);
    Random second;
    const SampleBank b(second);
    // Both builds must have used the same number of draws from their generators.
    EXPECT_EQ(first.nextRandom(), second.nextRandom());
    const SampleBankEntry* x = a.first();
    const SampleBankEntry* y = b.first();
    // The lists are walked in step, and the walk stops when either one ends. The checks after the
    // loop require both to end together, which means the lists have the same length.
    for (; x != nullptr && y != nullptr; x = x->next.get(), y = y->next.get()) {
        ASSERT_EQ(x->id, y->id);
        ASSERT_EQ(x->sample->length, y->sample->length);
        EXPECT_EQ(std::memcmp(x->sample->data.get(), y->sample->data.get(),
                              x->sample->length * sizeof(float)),
                  0)
            << "table " << x->id;
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
}

TEST(SampleBankTest, EmptyBankFindsNothing) {
    // The `Empty` tag builds a bank with no tables, so every lookup misses, including id 0.
    SampleBank bank{SampleBank::Empty{}};
    EXPECT_EQ(bank.find(10), nullptr);
    EXPECT_EQ(bank.find(0), nullptr);
}

TEST(SampleBankTest, NewestTableOfAnIdWins) {
    SampleBank bank{SampleBank::Empty{}};
    // Both tables use id 7. The later one has base frequency 2, length 5 and data 0.5, and that is
    // the one `find` must return.
    bank.add(7, 1.0f, 3, filled(3, 0.25f));
    bank.add(7, 2.0f, 5, filled(5, 0.5f));
    const Sample* found = bank.find(7);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->baseFrequency, 2.0f);
    EXPECT_EQ(found->length, 5u);
    EXPECT_EQ(found->data[4], 0.5f);
}

class BasicTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Random random;
        // The bank is built only once for every test in the suite. The value drawn right after it
        // records how far construction advanced the generator.
        bank = new SampleBank(random);
        nextAfterConstruction = random.nextRandom();
    }
    static void TearDownTestSuite() {
        delete bank;
        bank = nullptr;
    }
    // The id must be in the bank and the index must be below that table's length, because the
    // result of `find` is used without a check.
    static float at(std::int32_t id, std::uint32_t index) { return bank->find(id)->data[index]; }
    static SampleBank* bank;
    static float nextAfterConstruction;
};
SampleBank* BasicTablesTest::bank = nullptr;
float BasicTablesTest::nextAfterConstruction = 0.0f;

TEST_F(BasicTablesTest, EveryBasicTableIsOneSecondWithBaseFrequencyOne) {
    for (std::int32_t id : {kSineId, kSawId, kTriangleId, kSquareId, kPulseId, kNoiseId}) {
        const Sample* sample = bank->find(id);
        ASSERT_NE(sample, nullptr) << id;
        EXPECT_EQ(sample->length, kBasicTableLength);
        EXPECT_EQ(sample->baseFrequency, 1.0f);
    }
    // Ids 9, 17 and 100 are outside the set of registered ids, so each lookup misses.
    EXPECT_EQ(bank->find(9), nullptr);
    EXPECT_EQ(bank->find(17), nullptr);
    EXPECT_EQ(bank->find(100), nullptr);
}

TEST_F(BasicTablesTest, TablesAreRegisteredInOrder) {
    // Newest first: the pad was added last, noise last among the basic tables.
    std::vector<std::int32_t> ids;
    for (const SampleBankEntry* e = bank->first(); e != nullptr; e = e->next.get()) {
        ids.push_back(e->id);
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{15, 16, 14, 12, 13, 11, 10}));
}

// The pad is built after the noise table, so its phases are the generator's values 44101 to
// 175172, and the bank leaves the generator just after them.
TEST_F(BasicTablesTest, PadTableFollowsTheNoiseDraws) {
    const Sample* pad = bank->find(kPadId);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->baseFrequency, 110.0f);
    EXPECT_EQ(pad->length, 262144u);

    Random random;
    // Skipping `kBasicTableLength` draws replays what the noise table used. The pad is then
    // rebuilt from the same position with the bank's 35-cent bandwidth.
    for (std::uint32_t i = 0; i < kBasicTableLength; ++i) {
        random.nextRandom();
    }
    const TableData expected = buildPadWavetable(35.0f, random);
    const float nextAfterPad = random.nextRandom();
    for (std::uint32_t n = 0; n < pad->length; ++n) {
        ASSERT_EQ(pad->data[n], expected[n]) << n;
    }

    EXPECT_EQ(nextAfterConstruction, nextAfterPad);
    Random fresh;
    // 131072 is half the pad's 262144 values: one phase drawn per bin.
    for (std::uint32_t i = 0; i < 44100 + 131072; ++i) {
        fresh.nextRandom();
    }
    EXPECT_EQ(nextAfterConstruction, fresh.nextRandom());
}

TEST_F(BasicTablesTest, EdgeValues) {
    struct Case {
        std::int32_t id;
        std::uint32_t index;
        float value;
    };
    // Saw and triangle values come from the index's fraction of 44100. For the saw at 44099 the
    // value is -1 + 2 * 44099 / 44100 = 0.99995464, and for the triangle it is -1 + 4 / 44100 =
    // -0.99990928. Square and pulse change sign between the listed neighbours. The sine is -1 at
    // the quarter and +1 at three quarters, with a small nonzero value at 0. The noise values are
    // the generator's first three draws.
    const std::vector<Case> cases = {
        {kSawId, 0, -1.0f},
        {kSawId, 22050, 0.0f},
        {kSawId, 44099, 0.99995464f},
        {kTriangleId, 0, -1.0f},
        {kTriangleId, 11025, 0.0f},
        {kTriangleId, 22050, 1.0f},
        {kTriangleId, 44099, -0.99990928f},
        {kSquareId, 22049, -1.0f},
        {kSquareId, 22050, 1.0f},
        {kPulseId, 9999, -1.0f},
        {kPulseId, 10000, 1.0f},
        {kSineId, 11025, -1.0f},
        {kSineId, 22050, 0.0f},
        {kSineId, 33075, 1.0f},
        {kSineId, 0, 8.742278e-08f},
        {kNoiseId, 0, 1.5652739e-05f},
        {kNoiseId, 1, 0.26307559f},
        {kNoiseId, 2, -0.48879141f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(at(c.id, c.index), c.value) << "id " << c.id << " index " << c.index;
    }
}

}  // namespace
}  // namespace Vorn
