#include "samples/sample_bank.h"

#include <cmath>

#include "base/constants.h"
#include "samples/pad_wavetable.h"

namespace Vorn {

namespace {
// Half the table length: t = i / 22050 - 1 runs over [-1, 1) across one period. The sine
// table's values (sine[0] = 8.742278e-08) depend on pi's rounding to a float.
constexpr double kHalfTable = kBasicTableLength / 2;
// The pulse stays low for its first 10000 values, a duty cycle of about 23%.
constexpr std::uint32_t kPulseLowLength = 10000;
// Sine, saw, square, pulse, triangle and noise.
constexpr std::size_t kBasicTableCount = 6;
}  // namespace

SampleBank::SampleBank(Random& random) {
    // One region for the basic tables, the pad and the pad's scratch buffer.
    const auto region = std::make_shared<TableRegion>(kBasicTableCount * kBasicTableLength +
                                                      2 * std::size_t{kPadTableLength});
    // Last: the pad's random phases continue the generator after the noise table's draws. The
    // basic tables are built while a second thread starts on the pad's spectrum, which draws
    // nothing, and are added before the pad.
    add(kPadId, kPadBaseFrequencyHz, kPadTableLength,
        buildPadWavetable(
            kPadBandwidthCents, random, [&] { addBasicTables(random, region); }, region));
}

SampleBank::~SampleBank() {
    // Unlink iteratively so a long list never recurses deeply.
    while (first_) {
        first_ = std::move(first_->next);
    }
}

void SampleBank::addBasicTables(Random& random, const std::shared_ptr<TableRegion>& region) {
    // Every value is written below.
    auto sine = makeTable(kBasicTableLength, region);
    auto saw = makeTable(kBasicTableLength, region);
    auto square = makeTable(kBasicTableLength, region);
    auto pulse = makeTable(kBasicTableLength, region);
    auto triangle = makeTable(kBasicTableLength, region);
    auto noise = makeTable(kBasicTableLength, region);

    constexpr std::uint32_t kMiddle = kBasicTableLength / 2;
    for (std::uint32_t i = 0; i < kBasicTableLength; ++i) {
        const float t = static_cast<float>(i / kHalfTable - 1.0);
        const float angle = static_cast<float>(static_cast<double>(t) * kPi);
        sine[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        saw[i] = t;
        square[i] = i < kMiddle ? -1.0f : 1.0f;
        pulse[i] = i < kPulseLowLength ? -1.0f : 1.0f;
        triangle[i] = static_cast<float>(i < kMiddle ? 2.0 * t + 1.0 : 1.0 - 2.0 * t);
    }
    random.fill({noise.get(), kBasicTableLength});

    add(kSineId, 1.0f, kBasicTableLength, std::move(sine));
    add(kSawId, 1.0f, kBasicTableLength, std::move(saw));
    add(kSquareId, 1.0f, kBasicTableLength, std::move(square));
    add(kTriangleId, 1.0f, kBasicTableLength, std::move(triangle));
    add(kPulseId, 1.0f, kBasicTableLength, std::move(pulse));
    add(kNoiseId, 1.0f, kBasicTableLength, std::move(noise));
}

void SampleBank::add(std::int32_t id, float baseFrequency, std::uint32_t length, TableData data) {
    auto sample = std::make_unique<Sample>();
    sample->baseFrequency = baseFrequency;
    sample->length = length;
    sample->data = std::move(data);

    auto entry = std::make_unique<SampleBankEntry>();
    entry->id = id;
    entry->sample = std::move(sample);
    entry->next = std::move(first_);
    first_ = std::move(entry);
}

const Sample* SampleBank::find(std::int32_t id) const {
    for (const SampleBankEntry* entry = first_.get(); entry != nullptr; entry = entry->next.get()) {
        if (entry->id == id) {
            return entry->sample.get();
        }
    }
    return nullptr;
}

}  // namespace Vorn
