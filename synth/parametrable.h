// The parameter block every track, instrument and effect carries: float parameters addressed
// by index, each an effective value = base value + modulation offset. Instrument clones borrow
// their prototype's effective values, so a change on the prototype reaches every voice at once.
#pragma once

#include <cstdint>
#include <memory>

namespace Vorn {

class Parametrable {
public:
    explicit Parametrable(std::uint32_t count);

    Parametrable(const Parametrable&) = delete;
    Parametrable& operator=(const Parametrable&) = delete;

    // Sets a base value, recomputes every effective value and calls onParametersChanged once.
    // An index at or beyond count changes nothing. On a borrowing block it does nothing: its
    // values belong to the prototype, which is where changes are made.
    void setParameter(std::uint32_t index, float value);

    // Derives whatever a class keeps from its effective values; never touches audio state.
    virtual void onParametersChanged() {}

    float parameter(std::uint32_t index) const { return values[index]; }
    std::uint32_t parameterCount() const { return count; }
    bool isBorrowing() const { return borrowed; }

protected:
    struct Borrow {};
    // A block that reads another block's effective values; it has no base values or offsets.
    Parametrable(Borrow, const Parametrable& owner);

    // Not virtual on purpose: nothing is deleted through a Parametrable pointer. Instrument
    // and Effect add virtual destructors of their own.
    ~Parametrable() = default;

    // The effective values, the only array the owning class's code reads.
    float* values = nullptr;

private:
    std::unique_ptr<float[]> ownedValues;
    std::unique_ptr<float[]> baseValues;
    std::unique_ptr<float[]> modulation;
    std::uint32_t count = 0;
    bool borrowed = false;
};

}  // namespace Vorn
