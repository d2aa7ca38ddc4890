// What the section files of htcanvas share and nothing outside them needs.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include "htcanvas.h"
#include "rtl/exceptions.h"
#include "rtl/ustring.h"

namespace qmt::htcanvas_internal {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * std::numbers::pi;

inline double DegToRad(double a) { return a * kPi / 180; }
inline double RadToDeg(double a) { return a * 180 / kPi; }

[[noreturn]] inline void AbstractCall() { throw rtl::EAbstractError(u"Abstract Error"); }

// Numbers from outside data: out-of-range values become the largest Single
// instead of an undefined conversion.
inline float ToSingle(long double v) {
    constexpr long double kMax = std::numeric_limits<float>::max();
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

}  // namespace qmt::htcanvas_internal
