// A value computed from a few arguments, remembered with the bits of the arguments it came from:
// asked again with the same bits, it gives the remembered value instead of computing it anew.
// For a computation that depends on its arguments alone, that is the value it would compute, so
// a memo changes no bit of the output. Kept only where measured to pay.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Vorn {

template <typename Value, typename... Keys>
class Memo {
    static_assert((std::is_trivially_copyable_v<Keys> && ...), "keys are compared as bits");

public:
    // The keys' bits, one after another: what a memo compares, and what another holder of values
    // computed from the same keys may look them up by.
    using Key = std::array<unsigned char, (sizeof(Keys) + ...)>;

    static Key keyOf(const Keys&... keys) {
        Key bits{};
        std::size_t at = 0;
        ((std::memcpy(bits.data() + at, &keys, sizeof keys), at += sizeof keys), ...);
        return bits;
    }

    // compute() gives the value for these keys; it runs only when they differ from last time's.
    template <typename Compute>
    const Value& get(const Keys&... keys, Compute&& compute) {
        const Key bits = keyOf(keys...);
        if (!valid || bits != key) {
            value = compute();
            key = bits;
            valid = true;
        }
        return value;
    }

private:
    Key key{};
    Value value{};
    bool valid = false;
};

}  // namespace Vorn
