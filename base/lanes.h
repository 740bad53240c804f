// Vector lanes, the one way the project writes vectorised loops: two doubles or four floats side
// by side, each lane doing exactly the IEEE operation its scalar form does (add, subtract,
// multiply, compare, and conversions that round to nearest like a cast), so a vectorised loop
// gives the bits of the scalar loop it replaces. Compiled with VORN_SCALAR_LANES, or by a
// compiler without vector extensions, every type is a small array and every operation a loop
// over its lanes: the same bits on any target.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && !defined(VORN_SCALAR_LANES)
#define VORN_VECTOR_LANES 1
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#else
#define VORN_VECTOR_LANES 0
#endif

namespace Vorn::Lanes {

#if VORN_VECTOR_LANES

// Two doubles fill a baseline x86-64 (SSE2) register; wider vectors split into halves that pass
// through memory at every rounding to float, and run slower.
typedef double Doubles __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(16)));
// What a comparison of Doubles gives: all bits set in a lane where it holds.
typedef std::int64_t DoubleMask __attribute__((vector_size(16)));
typedef std::int32_t FloatBits __attribute__((vector_size(16)));
namespace Detail {
typedef float FloatPair __attribute__((vector_size(8)));
}

#if defined(__SSE2__)
// On x86 the conversions between the two lane types are single instructions; written through
// the generic vectors they pass through pairs of floats, which the compiler handles poorly.
[[gnu::always_inline]] inline Doubles widenLow(Floats x) {
    return _mm_cvtps_pd(x);
}
[[gnu::always_inline]] inline Doubles widenHigh(Floats x) {
    return _mm_cvtps_pd(_mm_movehl_ps(x, x));
}
// Four floats from two pairs of doubles, each rounded to nearest.
[[gnu::always_inline]] inline Floats narrow(Doubles low, Doubles high) {
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
// Each lane rounded to a float and widened again: what storing a float and reading it back does.
[[gnu::always_inline]] inline Doubles roundToFloat(Doubles x) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(x));
}
#else
[[gnu::always_inline]] inline Doubles widenLow(Floats x) {
    return __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Doubles);
}
[[gnu::always_inline]] inline Doubles widenHigh(Floats x) {
    return __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Doubles);
}
[[gnu::always_inline]] inline Floats narrow(Doubles low, Doubles high) {
    return __builtin_shufflevector(__builtin_convertvector(low, Detail::FloatPair),
                                   __builtin_convertvector(high, Detail::FloatPair), 0, 1, 2, 3);
}
[[gnu::always_inline]] inline Doubles roundToFloat(Doubles x) {
    return __builtin_convertvector(__builtin_convertvector(x, Detail::FloatPair), Doubles);
}
#endif
[[gnu::always_inline]] inline Doubles select(DoubleMask mask, Doubles yes, Doubles no) {
    return mask ? yes : no;
}
// Each lane whose magnitude (sign bit cleared) lies below threshold becomes +0, all bits clear;
// a NaN compares false and stays, as with a scalar comparison.
[[gnu::always_inline]] inline Floats flushBelow(Floats x, float threshold) {
    const FloatBits bits = (FloatBits)x;
    const FloatBits tiny = (Floats)(bits & 0x7fffffff) < threshold;
    return (Floats)(bits & ~tiny);
}
[[gnu::always_inline]] inline Doubles flushBelow(Doubles x, double threshold) {
    const DoubleMask bits = (DoubleMask)x;
    const DoubleMask tiny = (Doubles)(bits & 0x7fffffffffffffff) < threshold;
    return (Doubles)(bits & ~tiny);
}
// Each lane held to [low, high] by two comparisons, as a scalar clamp of that form: a NaN stays.
[[gnu::always_inline]] inline Floats clamp(Floats x, float low, float high) {
    x = x < low ? Floats{} + low : x;
    return x > high ? Floats{} + high : x;
}
// The lanes' bits or'ed together, to notice whether anything but +0 passed through.
[[gnu::always_inline]] inline FloatBits bitsOf(Floats x) {
    return (FloatBits)x;
}
[[gnu::always_inline]] inline bool allZero(FloatBits bits) {
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}
// Four rows of four floats become four columns.
[[gnu::always_inline]] inline void transpose(Floats& a, Floats& b, Floats& c, Floats& d) {
    const Floats ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Floats ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Floats cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Floats cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
}

#else

namespace Detail {

// The scalar form: N lanes of T in an array, each operator a loop over them.
template <typename T, std::size_t N>
struct Vector {
    T lane[N] = {};

    constexpr T& operator[](std::size_t i) { return lane[i]; }
    constexpr const T& operator[](std::size_t i) const { return lane[i]; }

    template <typename Op>
    static constexpr Vector map(const Vector& a, const Vector& b, Op op) {
        Vector r;
        for (std::size_t i = 0; i < N; ++i) {
            r.lane[i] = op(a.lane[i], b.lane[i]);
        }
        return r;
    }
    static constexpr Vector splat(T x) {
        Vector r;
        for (std::size_t i = 0; i < N; ++i) {
            r.lane[i] = x;
        }
        return r;
    }
    friend constexpr Vector operator+(const Vector& a, const Vector& b) {
        return map(a, b, [](T x, T y) { return x + y; });
    }
    friend constexpr Vector operator-(const Vector& a, const Vector& b) {
        return map(a, b, [](T x, T y) { return x - y; });
    }
    friend constexpr Vector operator*(const Vector& a, const Vector& b) {
        return map(a, b, [](T x, T y) { return x * y; });
    }
    friend constexpr Vector operator+(const Vector& a, T b) { return a + splat(b); }
    friend constexpr Vector operator-(const Vector& a, T b) { return a - splat(b); }
    friend constexpr Vector operator*(const Vector& a, T b) { return a * splat(b); }
    friend constexpr Vector operator+(T a, const Vector& b) { return splat(a) + b; }
    friend constexpr Vector operator-(T a, const Vector& b) { return splat(a) - b; }
    friend constexpr Vector operator*(T a, const Vector& b) { return splat(a) * b; }
    friend constexpr Vector operator-(const Vector& a) {
        Vector r;
        for (std::size_t i = 0; i < N; ++i) {
            r.lane[i] = -a.lane[i];
        }
        return r;
    }
    Vector& operator+=(const Vector& b) { return *this = *this + b; }
    Vector& operator-=(const Vector& b) { return *this = *this - b; }
    Vector& operator*=(const Vector& b) { return *this = *this * b; }
};

// A comparison's result per lane: true where it holds.
template <std::size_t N>
struct Mask {
    bool lane[N] = {};
};

template <typename T, std::size_t N, typename Op>
constexpr Mask<N> compare(const Vector<T, N>& a, const Vector<T, N>& b, Op op) {
    Mask<N> m;
    for (std::size_t i = 0; i < N; ++i) {
        m.lane[i] = op(a.lane[i], b.lane[i]);
    }
    return m;
}
template <typename T, std::size_t N>
constexpr Mask<N> operator<(const Vector<T, N>& a, const Vector<T, N>& b) {
    return compare(a, b, [](T x, T y) { return x < y; });
}
template <typename T, std::size_t N>
constexpr Mask<N> operator>(const Vector<T, N>& a, const Vector<T, N>& b) {
    return compare(a, b, [](T x, T y) { return x > y; });
}
template <typename T, std::size_t N>
constexpr Mask<N> operator<=(const Vector<T, N>& a, const Vector<T, N>& b) {
    return compare(a, b, [](T x, T y) { return x <= y; });
}
template <typename T, std::size_t N>
constexpr Mask<N> operator<(const Vector<T, N>& a, T b) {
    return a < Vector<T, N>::splat(b);
}
template <typename T, std::size_t N>
constexpr Mask<N> operator>(const Vector<T, N>& a, T b) {
    return a > Vector<T, N>::splat(b);
}
template <typename T, std::size_t N>
constexpr Mask<N> operator<=(const Vector<T, N>& a, T b) {
    return a <= Vector<T, N>::splat(b);
}
template <std::size_t N>
constexpr Mask<N> operator!(const Mask<N>& m) {
    Mask<N> r;
    for (std::size_t i = 0; i < N; ++i) {
        r.lane[i] = !m.lane[i];
    }
    return r;
}

}  // namespace Detail

using Doubles = Detail::Vector<double, 2>;
using Floats = Detail::Vector<float, 4>;
using DoubleMask = Detail::Mask<2>;
using FloatBits = Detail::Vector<std::uint32_t, 4>;

inline Doubles widenLow(Floats x) {
    return {{x[0], x[1]}};
}
inline Doubles widenHigh(Floats x) {
    return {{x[2], x[3]}};
}
inline Floats narrow(Doubles low, Doubles high) {
    return {{static_cast<float>(low[0]), static_cast<float>(low[1]), static_cast<float>(high[0]),
             static_cast<float>(high[1])}};
}
inline Doubles roundToFloat(Doubles x) {
    return {{static_cast<float>(x[0]), static_cast<float>(x[1])}};
}
inline Doubles select(DoubleMask mask, Doubles yes, Doubles no) {
    return {{mask.lane[0] ? yes[0] : no[0], mask.lane[1] ? yes[1] : no[1]}};
}
inline Floats flushBelow(Floats x, float threshold) {
    for (float& v : x.lane) {
        v = (v < threshold && v > -threshold) ? 0.0f : v;
    }
    return x;
}
inline Doubles flushBelow(Doubles x, double threshold) {
    for (double& v : x.lane) {
        v = (v < threshold && v > -threshold) ? 0.0 : v;
    }
    return x;
}
inline Floats clamp(Floats x, float low, float high) {
    for (float& v : x.lane) {
        v = v < low ? low : v;
        v = v > high ? high : v;
    }
    return x;
}
inline FloatBits bitsOf(Floats x) {
    FloatBits bits;
    for (std::size_t i = 0; i < 4; ++i) {
        bits[i] = std::bit_cast<std::uint32_t>(x[i]);
    }
    return bits;
}
inline FloatBits operator|(const FloatBits& a, const FloatBits& b) {
    return FloatBits::map(a, b, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}
inline FloatBits& operator|=(FloatBits& a, const FloatBits& b) {
    return a = a | b;
}
inline bool allZero(const FloatBits& bits) {
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}
inline void transpose(Floats& a, Floats& b, Floats& c, Floats& d) {
    Floats* rows[4] = {&a, &b, &c, &d};
    Floats columns[4];
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t k = 0; k < 4; ++k) {
            columns[k][r] = (*rows[r])[k];
        }
    }
    a = columns[0];
    b = columns[1];
    c = columns[2];
    d = columns[3];
}

#endif

// The same operations on a single value, so that one routine can be written for one lane or many.
inline double roundToFloat(double x) {
    return static_cast<float>(x);
}
inline double flushBelow(double x, double threshold) {
    return (x < threshold && x > -threshold) ? 0.0 : x;
}

// Every lane x.
inline Doubles splat(double x) {
    return Doubles{x, x};
}
inline Floats splat(float x) {
    return Floats{x, x, x, x};
}

// Lanes from and to memory that need not be aligned; the void pointers tell the compiler that
// copying the scalar form's array as bytes is meant.
inline Floats load(const float* p) {
    Floats x;
    std::memcpy(static_cast<void*>(&x), p, sizeof x);
    return x;
}
inline Doubles load(const double* p) {
    Doubles x;
    std::memcpy(static_cast<void*>(&x), p, sizeof x);
    return x;
}
inline void store(float* p, const Floats& x) {
    std::memcpy(p, static_cast<const void*>(&x), sizeof x);
}
inline void store(double* p, const Doubles& x) {
    std::memcpy(p, static_cast<const void*>(&x), sizeof x);
}

inline constexpr std::size_t kDoubleLanes = sizeof(Doubles) / sizeof(double);
inline constexpr std::size_t kFloatLanes = sizeof(Floats) / sizeof(float);
static_assert(kDoubleLanes == 2 && kFloatLanes == 4);

}  // namespace Vorn::Lanes
