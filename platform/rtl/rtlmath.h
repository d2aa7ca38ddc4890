// Rounding as Delphi does it, and float-to-integer conversions that saturate
// instead of invoking undefined behaviour.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace qmt::rtl {

// Float to integer with saturation; NaN gives 0.
template <class I>
constexpr I SaturateCast(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// The sum of 32-bit values, saturated to the 32-bit range instead of overflowing.
inline int32_t SatSum32(std::initializer_list<int64_t> L) {
    int64_t s = 0;
    for (int64_t v : L) s += v;
    return int32_t(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// Delphi Round: halves go to the even neighbour.
inline int64_t Round(double v) { return SaturateCast<int64_t>(std::nearbyint(v)); }
// A whole number, most of what layout rounds, skips the library call
// (std::nearbyint is one without SSE4.1).
inline int32_t Round32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) {
        const int32_t i = static_cast<int32_t>(v);
        if (static_cast<double>(i) == v) return i;
    }
    return SaturateCast<int32_t>(std::nearbyint(v));
}
// Halves away from zero.
inline int32_t MathRound(double v) { return SaturateCast<int32_t>(std::round(v)); }
inline int64_t Trunc(double v) { return SaturateCast<int64_t>(std::trunc(v)); }
inline int32_t Trunc32(double v) { return SaturateCast<int32_t>(std::trunc(v)); }
// Ceil and Floor by truncation where the answer fits (std::ceil and
// std::floor are library calls without SSE4.1, and both run for every box
// and text piece laid out and painted).
inline int32_t Ceil(double v) {
    if (!(v > -2147483649.0 && v <= 2147483647.0)) return SaturateCast<int32_t>(v);
    const int32_t i = static_cast<int32_t>(v);
    return i + (static_cast<double>(i) < v);
}
inline int32_t Floor(double v) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return SaturateCast<int32_t>(v);
    const int32_t i = static_cast<int32_t>(v);
    return i - (static_cast<double>(i) > v);
}

// AValue rounded to a multiple of 10^ADigit (ADigit = -2: hundredths):
// RoundTo sends halves to the even neighbour, SimpleRoundTo away from zero.
// ADigit is limited to -37..37.
double RoundTo(double AValue, int32_t ADigit = -2);
double SimpleRoundTo(double AValue, int32_t ADigit = -2);

// a * b / c with a 64-bit product, rounded half away from zero; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace qmt::rtl
