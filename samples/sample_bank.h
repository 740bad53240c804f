// samples/: the tables the instruments play (waveforms, noise, the pad, the stored sounds'
// decoder) and the bank that keys them, built at start-up. Includes base/ only.
//
// The keyed store of every table the instruments play: a singly linked list, newest entry
// first, so the latest table added under an id is the one found.
#pragma once

#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "samples/random.h"
#include "samples/table_memory.h"

namespace Vorn {

// One table of float values played by a sampler.
struct Sample {
    float baseFrequency = 1.0f;  // Hz; a sampler steps 2 * frequency / baseFrequency per frame
    std::uint32_t length = 0;
    TableData data;
};

struct SampleBankEntry {
    std::int32_t id = 0;
    std::unique_ptr<Sample> sample;
    std::unique_ptr<SampleBankEntry> next;
};

// Ids of the tables computed at start-up.
enum SampleId : std::int32_t {
    kSineId = 10,
    kSawId = 11,
    kTriangleId = 12,
    kSquareId = 13,
    kPulseId = 14,
    kPadId = 15,
    kNoiseId = 16,
};

// One period of a basic waveform spans a second of samples, with base frequency 1.
inline constexpr std::uint32_t kBasicTableLength = kSampleRate;

class SampleBank {
public:
    // An empty bank, for tests and for callers that fill it themselves.
    struct Empty {};
    explicit SampleBank(Empty) {}

    // Builds the basic waveforms and the noise table, then the pad wavetable, drawing the noise
    // and the pad's phases from random in that order.
    explicit SampleBank(Random& random);

    SampleBank(const SampleBank&) = delete;
    SampleBank& operator=(const SampleBank&) = delete;
    ~SampleBank();

    // Takes ownership of data; links the new table in front of all others.
    void add(std::int32_t id, float baseFrequency, std::uint32_t length, TableData data);

    // The most recently added table of that id, or nullptr.
    const Sample* find(std::int32_t id) const;

    const SampleBankEntry* first() const { return first_.get(); }

private:
    void addBasicTables(Random& random, const std::shared_ptr<TableRegion>& region);

    std::unique_ptr<SampleBankEntry> first_;
};

}  // namespace Vorn
