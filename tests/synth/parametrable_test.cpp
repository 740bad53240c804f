/*
 * Exercises Parametrable's value store through two counting subclasses. Values start at 0, and
 * setParameter stores a value and calls onParametersChanged once for each in-range call.
 * Out-of-range indices are ignored, and an Instrument clone reads its prototype's values while
 * keeping its own writes away from them.
 */
#include "synth/parametrable.h"

#include <gtest/gtest.h>

#include <memory>

#include "synth/instrument.h"

namespace Vorn {
namespace {

// Counts onParametersChanged calls so each test can tell whether a write notified.
class CountingBlock : public Parametrable {
public:
    explicit CountingBlock(std::uint32_t count) : Parametrable(count) {}
    void onParametersChanged() override { ++changes; }
    int changes = 0;
};

class TestInstrument : public Instrument {
public:
    TestInstrument() = default;
    float render() override { return 0.0f; }
    std::unique_ptr<Instrument> clone() const override {
        return std::unique_ptr<Instrument>(new TestInstrument(*this));
    }
    void onParametersChanged() override { ++changes; }
    int changes = 0;

private:
    // clone() goes through this copy constructor, and the clone it makes reports isBorrowing and
    // reads the prototype's values.
    TestInstrument(const TestInstrument& prototype) : Instrument(prototype) {}
};

TEST(ParametrableTest, StartsAtZero) {
    CountingBlock block(5);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(block.parameter(i), 0.0f);
    }
    EXPECT_EQ(block.changes, 0);
}

TEST(ParametrableTest, SetParameterStoresAndNotifiesOncePerCall) {
    CountingBlock block(3);
    block.setParameter(1, 0.25f);
    EXPECT_EQ(block.parameter(1), 0.25f);
    EXPECT_EQ(block.changes, 1);
    block.setParameter(1, 0.25f);  // the same value still notifies
    EXPECT_EQ(block.changes, 2);
}

TEST(ParametrableTest, IndexOutOfRangeChangesNothing) {
    CountingBlock block(3);
    block.setParameter(0, 7.0f);
    // Indices at and past the count, up to the largest uint32, neither store a value nor notify.
    for (std::uint32_t index : {3u, 4u, 4294967295u}) {
        block.setParameter(index, 1.0f);
    }
    EXPECT_EQ(block.changes, 1);
    EXPECT_EQ(block.parameter(0), 7.0f);
    EXPECT_EQ(block.parameter(1), 0.0f);
    EXPECT_EQ(block.parameter(2), 0.0f);
}

TEST(ParametrableTest, ClonesSeePrototypeChangesWithoutBeingNotified) {
    TestInstrument prototype;
    auto clone = prototype.clone();
    auto* cloneAsTest = static_cast<TestInstrument*>(clone.get());
    const int cloneChanges = cloneAsTest->changes;
    EXPECT_TRUE(clone->isBorrowing());

    prototype.setParameter(Instrument::kTranspose, 12.0f);
    EXPECT_EQ(clone->parameter(Instrument::kTranspose), 12.0f);
    // The prototype's change reaches the clone through the shared values, but only the prototype
    // is notified.
    EXPECT_EQ(cloneAsTest->changes, cloneChanges);

    // A borrowing block never writes into its prototype's values.
    clone->setParameter(Instrument::kTranspose, -3.0f);
    EXPECT_EQ(prototype.parameter(Instrument::kTranspose), 12.0f);
}

}  // namespace
}  // namespace Vorn
