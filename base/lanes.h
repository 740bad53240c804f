// Vector lanes, the one way the project writes vectorised loops: doubles or floats side by side,
// each lane doing exactly the IEEE operation its scalar form does (add, subtract, multiply,
// compare, and conversions that round to nearest like a cast), so a vectorised loop gives the
// bits of the scalar loop it replaces, however many lanes it runs. Two widths: the base lanes,
// two doubles or four floats (SSE2 on x86-64), and on x86-64 the wide lanes, four doubles or
// eight floats (AVX2), which the program runs where the processor has them (see dispatch below).
// Compiled with VORN_SCALAR_LANES, or by a compiler without vector extensions, every base type is
// a small array and every operation a loop over its lanes, and there are no wide lanes: the same
// bits on any target.
#pragma once

#include <bit>
#include <cmath>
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

// The wide lanes are x86-64's AVX2. Only functions that dispatch compiles for AVX2 run them; the
// rest of the program stays on the baseline instruction set, so it runs where AVX2 is missing.
#if VORN_VECTOR_LANES && defined(__x86_64__)
#define VORN_WIDE_LANES 1
#else
#define VORN_WIDE_LANES 0
#endif

namespace Vorn::Lanes {

// Whether a double, at least 0 and rounding to a normal float, lies within 2^13 units of its last
// place of a point halfway between two floats: there a value a little off it could round to the
// other float. The 29 bits a float drops from a double's significand hold the double's place
// between two floats, 2^28 halfway; 2^13 units are 2^-40 to 2^-39 of the value. A test of bits
// alone, the same in every lane form.
inline constexpr std::uint64_t kBelowFloatBits = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kNearHalfwayFrom =
    (std::uint64_t{1} << 28) - (std::uint64_t{1} << 13);
inline constexpr int kNearHalfwayShift = 14;  // the places from there, 2^14 of them, shift to 0

inline bool nearFloatHalfway(double x) {
    const std::uint64_t place =
        (std::bit_cast<std::uint64_t>(x) & kBelowFloatBits) - kNearHalfwayFrom;
    return (place >> kNearHalfwayShift) == 0;
}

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
// a - b for lanes that hold floats widened, subtracted as floats and widened again: the bits of
// roundToFloat(a - b), since a double carries more than twice a float's precision (53 >= 2 * 24
// + 2), and rounding such an operation's double result to a float never differs from rounding
// its exact result once. Shorter than the double subtraction and its two conversions, where a
// chain of roundings waits on it.
[[gnu::always_inline]] inline Doubles differenceOfFloats(Doubles a, Doubles b) {
    return _mm_cvtps_pd(_mm_sub_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)));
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
[[gnu::always_inline]] inline Doubles differenceOfFloats(Doubles a, Doubles b) {
    return __builtin_convertvector(__builtin_convertvector(a, Detail::FloatPair) -
                                       __builtin_convertvector(b, Detail::FloatPair),
                                   Doubles);
}
#endif
[[gnu::always_inline]] inline Doubles select(DoubleMask mask, Doubles yes, Doubles no) {
    return mask ? yes : no;
}
// 2^k in each lane for whole k in [-1022, 1023]: k + 2^52 + 1023 holds k + 1023 in its low bits,
// which shifted into the exponent field give the power of two.
[[gnu::always_inline]] inline Doubles powersOfTwo(Doubles k) {
    return (Doubles)((DoubleMask)(k + (0x1p52 + 1023.0)) << 52);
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
// nearFloatHalfway in any lane of a or b.
[[gnu::always_inline]] inline DoubleMask nearFloatHalfwayMask(Doubles x) {
    typedef std::uint64_t Places __attribute__((vector_size(16)));
    const Places place = ((Places)x & kBelowFloatBits) - kNearHalfwayFrom;
    return (place >> kNearHalfwayShift) == 0;
}
[[gnu::always_inline]] inline bool anyNearFloatHalfway(Doubles a, Doubles b) {
    const DoubleMask near = nearFloatHalfwayMask(a) | nearFloatHalfwayMask(b);
    return (near[0] | near[1]) != 0;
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
    friend constexpr Vector operator/(const Vector& a, const Vector& b) {
        return map(a, b, [](T x, T y) { return x / y; });
    }
    friend constexpr Vector operator/(const Vector& a, T b) { return a / splat(b); }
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
template <std::size_t N>
constexpr Mask<N> operator&(const Mask<N>& a, const Mask<N>& b) {
    Mask<N> r;
    for (std::size_t i = 0; i < N; ++i) {
        r.lane[i] = a.lane[i] && b.lane[i];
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
inline Doubles differenceOfFloats(Doubles a, Doubles b) {
    return {{static_cast<float>(a[0]) - static_cast<float>(b[0]),
             static_cast<float>(a[1]) - static_cast<float>(b[1])}};
}
inline Doubles select(DoubleMask mask, Doubles yes, Doubles no) {
    return {{mask.lane[0] ? yes[0] : no[0], mask.lane[1] ? yes[1] : no[1]}};
}
inline Doubles powersOfTwo(Doubles k) {
    return {{std::ldexp(1.0, static_cast<int>(k[0])), std::ldexp(1.0, static_cast<int>(k[1]))}};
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
inline bool anyNearFloatHalfway(Doubles a, Doubles b) {
    return nearFloatHalfway(a[0]) || nearFloatHalfway(a[1]) || nearFloatHalfway(b[0]) ||
           nearFloatHalfway(b[1]);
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
inline double differenceOfFloats(double a, double b) {
    return static_cast<float>(a) - static_cast<float>(b);
}
inline double flushBelow(double x, double threshold) {
    return (x < threshold && x > -threshold) ? 0.0 : x;
}
// 2^k for a whole k in [-1022, 1023], held in a double.
inline double powersOfTwo(double k) {
    return std::bit_cast<double>((static_cast<std::int64_t>(k) + 1023) << 52);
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

// Lanes of either width from and to memory, and every lane x, for routines written once for both
// widths: V names the lanes (Doubles, Floats, or their wide forms).
template <typename V, typename T>
[[gnu::always_inline]] inline V loadAs(const T* p) {
    V x;
    std::memcpy(static_cast<void*>(&x), p, sizeof x);
    return x;
}
template <typename T, typename V>
[[gnu::always_inline]] inline void storeFrom(T* p, const V& x) {
    std::memcpy(p, static_cast<const void*>(&x), sizeof x);
}
template <typename V, typename T>
[[gnu::always_inline]] inline V splatAs(T x) {
    V v;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(T); ++i) {
        v[i] = x;
    }
    return v;
}

// Whether a comparison held in any lane.
template <typename Mask>
[[gnu::always_inline]] inline bool anyLane(const Mask& mask) {
#if VORN_VECTOR_LANES
    bool any = false;
    for (std::size_t i = 0; i < sizeof(Mask) / sizeof(mask[0]); ++i) {
        any = any || mask[i] != 0;
    }
    return any;
#else
    bool any = false;
    for (const bool lane : mask.lane) {
        any = any || lane;
    }
    return any;
#endif
}

// Whether a comparison held in lane l.
template <typename Mask>
[[gnu::always_inline]] inline bool laneHolds(const Mask& mask, std::size_t l) {
#if VORN_VECTOR_LANES
    return mask[l] != 0;
#else
    return mask.lane[l];
#endif
}

// The lanes a routine is written for, as a template argument: the base ones above.
struct Base {
    using Doubles = Lanes::Doubles;
    using Floats = Lanes::Floats;
    using FloatBits = Lanes::FloatBits;
    static constexpr std::size_t kDoubleLanes = Lanes::kDoubleLanes;
    static constexpr std::size_t kFloatLanes = Lanes::kFloatLanes;
};

#if VORN_WIDE_LANES

// The wide lanes: four doubles or eight floats, each half of the floats widening to one vector of
// doubles. Written in the compiler's generic vectors alone, with no instructions named: they are
// compiled as AVX2 only inside the functions dispatch marks so (a call to an AVX2 intrinsic from
// an unmarked function would not compile), and they run only where the processor has AVX2.
namespace Detail {
typedef double WideDoubles __attribute__((vector_size(32)));
typedef float WideFloats __attribute__((vector_size(32)));
typedef std::int64_t WideDoubleMask __attribute__((vector_size(32)));
typedef std::int32_t WideFloatBits __attribute__((vector_size(32)));
typedef float HalfFloats __attribute__((vector_size(16)));
}  // namespace Detail

// Four floats widened lane by lane: written out, since GCC 12 turns a generic conversion of four
// floats to four doubles into two halves, and this form into the one instruction.
[[gnu::always_inline]] inline Detail::WideDoubles widen(Detail::HalfFloats x) {
    return Detail::WideDoubles{x[0], x[1], x[2], x[3]};
}
[[gnu::always_inline]] inline Detail::WideDoubles widenLow(Detail::WideFloats x) {
    return widen(__builtin_shufflevector(x, x, 0, 1, 2, 3));
}
[[gnu::always_inline]] inline Detail::WideDoubles widenHigh(Detail::WideFloats x) {
    return widen(__builtin_shufflevector(x, x, 4, 5, 6, 7));
}
[[gnu::always_inline]] inline Detail::WideFloats narrow(Detail::WideDoubles low,
                                                        Detail::WideDoubles high) {
    return __builtin_shufflevector(__builtin_convertvector(low, Detail::HalfFloats),
                                   __builtin_convertvector(high, Detail::HalfFloats), 0, 1, 2, 3, 4,
                                   5, 6, 7);
}
[[gnu::always_inline]] inline Detail::WideDoubles roundToFloat(Detail::WideDoubles x) {
    return widen(__builtin_convertvector(x, Detail::HalfFloats));
}
[[gnu::always_inline]] inline Detail::WideDoubles select(Detail::WideDoubleMask mask,
                                                         Detail::WideDoubles yes,
                                                         Detail::WideDoubles no) {
    return mask ? yes : no;
}
[[gnu::always_inline]] inline Detail::WideDoubles powersOfTwo(Detail::WideDoubles k) {
    return (Detail::WideDoubles)((Detail::WideDoubleMask)(k + (0x1p52 + 1023.0)) << 52);
}
[[gnu::always_inline]] inline Detail::WideFloats flushBelow(Detail::WideFloats x, float threshold) {
    const auto bits = (Detail::WideFloatBits)x;
    const Detail::WideFloatBits tiny = (Detail::WideFloats)(bits & 0x7fffffff) < threshold;
    return (Detail::WideFloats)(bits & ~tiny);
}
[[gnu::always_inline]] inline Detail::WideDoubles flushBelow(Detail::WideDoubles x,
                                                             double threshold) {
    const auto bits = (Detail::WideDoubleMask)x;
    const Detail::WideDoubleMask tiny =
        (Detail::WideDoubles)(bits & 0x7fffffffffffffff) < threshold;
    return (Detail::WideDoubles)(bits & ~tiny);
}
[[gnu::always_inline]] inline Detail::WideFloats clamp(Detail::WideFloats x, float low,
                                                       float high) {
    x = x < low ? splatAs<Detail::WideFloats>(low) : x;
    return x > high ? splatAs<Detail::WideFloats>(high) : x;
}
[[gnu::always_inline]] inline Detail::WideFloatBits bitsOf(Detail::WideFloats x) {
    return (Detail::WideFloatBits)x;
}
[[gnu::always_inline]] inline bool allZero(Detail::WideFloatBits bits) {
    const Detail::WideFloatBits folded =
        bits | __builtin_shufflevector(bits, bits, 4, 5, 6, 7, 0, 1, 2, 3);
    return (folded[0] | folded[1] | folded[2] | folded[3]) == 0;
}
[[gnu::always_inline]] inline Detail::WideDoubleMask nearFloatHalfwayMask(Detail::WideDoubles x) {
    typedef std::uint64_t WidePlaces __attribute__((vector_size(32)));
    const WidePlaces place = ((WidePlaces)x & kBelowFloatBits) - kNearHalfwayFrom;
    return (place >> kNearHalfwayShift) == 0;
}
// Both masks or'ed, then the halves, then the two 64-bit lanes left.
[[gnu::always_inline]] inline bool anyNearFloatHalfway(Detail::WideDoubles a,
                                                       Detail::WideDoubles b) {
    const Detail::WideDoubleMask near = nearFloatHalfwayMask(a) | nearFloatHalfwayMask(b);
    const DoubleMask folded =
        __builtin_shufflevector(near, near, 0, 1) | __builtin_shufflevector(near, near, 2, 3);
    return (folded[0] | folded[1]) != 0;
}
// Eight rows of eight floats become eight columns.
[[gnu::always_inline]] inline void transpose(Detail::WideFloats* rows) {
    using Detail::WideFloats;
    // Every loop written out in full, so that the rows stay in registers.
    WideFloats t[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    WideFloats u[8];
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j) {
            u[i + 2 * j] =
                __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 2 * j + 1] =
                __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        rows[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

struct Wide {
    using Doubles = Detail::WideDoubles;
    using Floats = Detail::WideFloats;
    using FloatBits = Detail::WideFloatBits;
    static constexpr std::size_t kDoubleLanes = 4;
    static constexpr std::size_t kFloatLanes = 8;
};

#endif

// The base lanes' transpose in the form the wide one takes: kFloatLanes rows become columns.
[[gnu::always_inline]] inline void transpose(Floats* rows) {
    transpose(rows[0], rows[1], rows[2], rows[3]);
}

// Which lanes the routines written for both widths run.
enum class Width { Base, Wide };

// The widest lanes this processor runs: Wide on an x86-64 processor with AVX2 (asked once, when
// the program starts), Base elsewhere.
Width widest();
// The lanes dispatch runs: the widest unless a test or benchmark asked for others.
Width width();
// For tests and benchmarks: dispatch runs these lanes from now on (Wide only where widest() is).
void useWidth(Width lanes);

#if VORN_WIDE_LANES
namespace Detail {
// body(Wide{}), compiled for AVX2 with everything it calls inlined into it.
template <typename Body>
[[gnu::target("avx2"), gnu::flatten, gnu::noinline]] auto runWide(Body& body) {
    return body(Wide{});
}
}  // namespace Detail
#endif

// body(Base{}) or body(Wide{}), as width() says: a routine written once for both widths, as a
// generic lambda or a template over the lanes, runs in the wider lanes where the processor has
// them. The wide call runs in a function compiled for AVX2 (but never for FMA: no product and sum
// are fused), and only there.
template <typename Body>
[[gnu::always_inline]] inline auto dispatch(Body&& body) {
#if VORN_WIDE_LANES
    if (width() == Width::Wide) {
        return Detail::runWide(body);
    }
#endif
    return body(Base{});
}

}  // namespace Vorn::Lanes
