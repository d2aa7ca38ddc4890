#include "rtlmath.h"
#include <algorithm>

namespace qmt::rtl {

namespace {

// Rounds AValue at 10^ADigit with Rounder. The scaling rounds to a double,
// which takes up the error of decimal fractions: 1.15 * 10 is 11.5.
template <class F>
double RoundAtDigit(double AValue, int32_t ADigit, F Rounder) {
    if (!std::isfinite(AValue)) return AValue;
    ADigit = std::clamp(ADigit, -37, 37);
    const double factor = std::pow(10.0, std::abs(ADigit));
    if (ADigit < 0) return Rounder(AValue * factor) / factor;
    return Rounder(AValue / factor) * factor;
}

}  // namespace

double RoundTo(double AValue, int32_t ADigit) {
    return RoundAtDigit(AValue, ADigit, [](double v) { return std::nearbyint(v); });
}

double SimpleRoundTo(double AValue, int32_t ADigit) {
    return RoundAtDigit(AValue, ADigit, [](double v) { return std::round(v); });
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = int64_t(a) * int64_t(b);
    bool neg = (p < 0) != (c < 0);
    uint64_t up = p < 0 ? 0 - uint64_t(p) : uint64_t(p);
    uint64_t uc = c < 0 ? 0 - uint64_t(int64_t(c)) : uint64_t(c);
    uint64_t q = (up + uc / 2) / uc;
    if (q > uint64_t(INT32_MAX) + (neg ? 1 : 0)) return -1;  // result does not fit
    return neg ? static_cast<int32_t>(0 - static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

}  // namespace qmt::rtl
