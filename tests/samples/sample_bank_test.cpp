#include "samples/sample_bank.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "samples/pad_wavetable.h"
#include "samples/random.h"

namespace Vorn {
namespace {

std::unique_ptr<float[]> filled(std::uint32_t length, float value) {
    auto data = std::make_unique<float[]>(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        data[i] = value;
    }
    return data;
}

TEST(RandomTest, FirstValuesFromTheInitialSeed) {
    resetRandom();
    EXPECT_FLOAT_EQ(nextRandom(), 1.5652739e-05f);
    EXPECT_FLOAT_EQ(nextRandom(), 0.26307559f);
    EXPECT_FLOAT_EQ(nextRandom(), -0.48879141f);
}

TEST(SampleBankTest, EmptyBankFindsNothing) {
    SampleBank bank{SampleBank::Empty{}};
    EXPECT_EQ(bank.find(10), nullptr);
    EXPECT_EQ(bank.find(0), nullptr);
}

TEST(SampleBankTest, NewestTableOfAnIdWins) {
    SampleBank bank{SampleBank::Empty{}};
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
        resetRandom();
        bank = new SampleBank();
        nextAfterConstruction = nextRandom();
    }
    static void TearDownTestSuite() {
        delete bank;
        bank = nullptr;
    }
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

    resetRandom();
    for (std::uint32_t i = 0; i < kBasicTableLength; ++i) {
        nextRandom();
    }
    const std::unique_ptr<float[]> expected = buildPadWavetable(35.0f);
    const float nextAfterPad = nextRandom();
    for (std::uint32_t n = 0; n < pad->length; ++n) {
        ASSERT_EQ(pad->data[n], expected[n]) << n;
    }

    EXPECT_EQ(nextAfterConstruction, nextAfterPad);
    resetRandom();
    for (std::uint32_t i = 0; i < 44100 + 131072; ++i) {
        nextRandom();
    }
    EXPECT_EQ(nextAfterConstruction, nextRandom());
}

TEST_F(BasicTablesTest, EdgeValues) {
    struct Case {
        std::int32_t id;
        std::uint32_t index;
        float value;
    };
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
