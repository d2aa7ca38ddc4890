#include "htgutils.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "rtl/rtlmath.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;

// --- Rectangles and points

void RSetLocation(TRect& R, int32_t X, int32_t Y) {
    const int32_t w = R.Width(), h = R.Height();
    R = {X, Y, WrapAdd(X, w), WrapAdd(Y, h)};
}

void RSetLocation(TRectF& R, float X, float Y) {
    const float w = R.Width(), h = R.Height();
    R = {X, Y, X + w, Y + h};
}

void ROffset(TRect& R, int32_t DX, int32_t DY) { OffsetRect(R, DX, DY); }

void ROffset(TRectF& R, float DX, float DY) {
    R.Left += DX;
    R.Right += DX;
    R.Top += DY;
    R.Bottom += DY;
}

void RInflate(TRect& R, int32_t DX, int32_t DY) { InflateRect(R, DX, DY); }

TRect RIntersect(const TRect& A, const TRect& B) {
    return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

bool RContains(const TRect& R, const TPoint& P) { return PtInRect(R, P); }

bool RContains(const TRectF& R, const TPoint& P) { return RContains(R, TPointF{float(P.X), float(P.Y)}); }

bool RContains(const TRectF& R, const TPointF& P) {
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

bool RSame(const TRect& A, const TRect& B) { return A == B; }

TRect R2R(const TRectF& RF) { return {Round32(RF.Left), Round32(RF.Top), Round32(RF.Right), Round32(RF.Bottom)}; }

TRectF R2F(const TRect& R) { return {float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)}; }

TPoint P2P(const TPointF& PF) { return {Round32(PF.X), Round32(PF.Y)}; }

// --- Colours

namespace {

uint32_t Channel(uint32_t Color, int Shift) { return (Color >> Shift) & 0xFFu; }

// Applies f to red, green and blue; alpha is kept. f's results are clamped to a byte
// so that a channel never spills into its neighbour.
template <class F>
uint32_t MapRGB(uint32_t Color, F f) {
    uint32_t result = Color & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const int32_t c = std::clamp<int32_t>(f(int32_t(Channel(Color, shift))), 0, 255);
        result |= uint32_t(c) << shift;
    }
    return result;
}

uint32_t PackRGB(int64_t r, int64_t g, int64_t b) {
    auto byte = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

uint32_t Lighter(uint32_t Color, uint8_t Percent) {
    return MapRGB(Color, [Percent](int32_t c) { return c + MulDiv(255 - c, Percent, 100); });
}

uint32_t Darker(uint32_t Color, uint8_t Percent) {
    // Percent above 100 would go below zero; the channel stops at 0.
    return MapRGB(Color, [Percent](int32_t c) { return c - MulDiv(c, Percent, 100); });
}

uint32_t AddOpacity(uint32_t Color, float Opacity) {
    if (Opacity == 1.0f) return Color;
    // Opacities outside 0..1 (products of outside values) must not spill out of the alpha byte.
    const int64_t a = std::clamp<int64_t>(Round(double(Opacity) * double(Channel(Color, 24))), 0, 255);
    return (Color & 0x00FFFFFFu) | uint32_t(a) << 24;
}

uint32_t Color2Win(uint32_t Color) { return Channel(Color, 0) << 16 | (Color & 0xFF00u) | Channel(Color, 16); }

uint32_t Win2Color(TColor WinColor) {
    uint32_t c = static_cast<uint32_t>(WinColor);
    if (WinColor < 0) c = GetSysColor(int32_t(c & 0xFFu));
    return Color2Win(c) | 0xFF000000u;
}

THSBColor RGBToHSB(TRGBA RGBA) {
    const double r = RGBA.r, g = RGBA.g, b = RGBA.b;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn;
    const double s = mx != 0 ? d * 255 / mx : 0;
    double hue;
    if (s == 0)
        hue = -1;
    else if (mx == r)
        hue = (g - b) / d;
    else if (mx == g)
        hue = (b - r) / d + 2;
    else
        hue = (r - g) / d + 4;
    THSBColor result;
    result.Hue = 60 * hue;
    if (result.Hue < 0) result.Hue += 360;
    result.Saturnation = s * 100 / 255;
    result.Brightness = mx * 100 / 255;
    return result;
}

uint32_t HSVToRGB(const THSBColor& HSB) {
    const double S = HSB.Saturnation, B = HSB.Brightness;
    const int64_t v = Round(B * 255 / 100);
    if (S == 0) return PackRGB(v, v, v);
    const int64_t h6 = Round(HSB.Hue * 6);
    const int64_t sector = h6 / 360;
    const double f = double(h6 % 360);
    // 2.55 has no exact binary form: the products are taken in whole
    // numbers and divided once, so that an exact half stays one and rounds
    // to even.
    const int64_t p = Round(B * 255 * (100 - S) / 10000);
    const int64_t q = Round((36000 - f * S) * B * 255 / 3600000);
    const int64_t t = Round((36000 - (360 - f) * S) * B * 255 / 3600000);
    switch (sector) {
        case 0: return PackRGB(v, t, p);
        case 1: return PackRGB(q, v, p);
        case 2: return PackRGB(p, v, t);
        case 3: return PackRGB(p, q, v);
        case 4: return PackRGB(t, p, v);
        default: return PackRGB(v, p, q);
    }
}

uint32_t HSBtoRGBColor(double Hue, double Saturnation, double Brightness) {
    return HSVToRGB(THSBColor{Hue, Saturnation, Brightness});
}

// --- Blur

void MakeGaussianKernel(TKernel& K, double Radius, float MaxData, float DataGranularity) {
    constexpr int32_t M = KernelMaxSize;
    K.IWeights.fill(0);
    // The radius is a fixed-point value with four decimals.
    if (std::isfinite(Radius)) Radius = std::nearbyint(Radius * 10000) / 10000;
    if (!(Radius > 0)) {
        // No blur: exact identity, so that a channel keeps its value.
        K.Weights.fill(0);
        K.Weights[M] = 1;
        K.IWeights[M] = 1 << 24;
        K.Size = 1;
        return;
    }
    float total = 0;
    for (int32_t j = -M; j <= M; ++j) {
        const double x = j / Radius;
        K.Weights[j + M] = float(std::exp(-x * x / 2));
        total += K.Weights[j + M];
    }
    for (float& w : K.Weights) w /= total;

    // Trim the tails whose weight can no longer change a channel by one step.
    const float delta = DataGranularity / (2 * MaxData);
    int32_t size = M;
    float tail = 0;
    while (tail < delta && size > 1) {
        tail += 2 * K.Weights[size + M];
        --size;
    }
    K.Size = size;

    float sum = 0;
    for (int32_t j = -size; j <= size; ++j) sum += K.Weights[j + M];
    for (int32_t j = -size; j <= size; ++j) {
        K.IWeights[j + M] = Ceil(double(K.Weights[j + M]) * 16777215.0 / sum);
        K.Weights[j + M] = K.Weights[j + M] / sum;
    }
}

bool OneColor(const void* P, uint32_t Color, int32_t Count) {
    if (!P) return false;
    const auto* bytes = static_cast<const unsigned char*>(P);
    for (int32_t i = 0; i < Count; ++i) {
        uint32_t v;
        std::memcpy(&v, bytes + size_t(i) * 4, 4);
        if (v != Color) return true;
    }
    return false;
}

void BlurRow(PRow Row, int32_t N, const TKernel& K, PRow Buffer, int32_t FromIndex, int32_t ToIndex, int32_t SkipFrom,
             int32_t SkipTo) {
    // 64-bit indices: ToIndex + Size must not overflow for rows near the Integer limit.
    const int64_t from = std::max<int64_t>(FromIndex, 0);
    const int64_t to = std::min<int64_t>(ToIndex, N);
    if (from > to) return;
    const int64_t size = K.Size;
    const int64_t copyFrom = std::max<int64_t>(0, from - size), copyTo = std::min<int64_t>(N, to + size);
    std::copy(Row + copyFrom, Row + copyTo + 1, Buffer + copyFrom);

    // The range with its end pixels repeated Size times outwards, so that
    // every output pixel reads its taps without clamping.
    static thread_local std::vector<TRGBTriple> padded;
    padded.resize(size_t(to - from + 1 + 2 * size));
    std::fill(padded.begin(), padded.begin() + size, Row[from]);
    std::copy(Row + from, Row + to + 1, padded.begin() + size);
    std::fill(padded.end() - size, padded.end(), Row[to]);
    const int32_t* weights = K.IWeights.data() + KernelMaxSize;

    // 24-bit fixed point sums in 64 bits: no tap count or weight can overflow them.
    auto blurAt = [&](int64_t i) {
        uint64_t sb = 0, sg = 0, sr = 0, sa = 0;
        const TRGBTriple* px = padded.data() + (i - from);  // the tap at -Size
        for (int64_t k = -size; k <= size; ++k, ++px) {
            const uint64_t w = static_cast<uint64_t>(int64_t(weights[k]));
            sb += w * px->b;
            sg += w * px->g;
            sr += w * px->r;
            sa += w * px->a;
        }
        Buffer[i] = {uint8_t(sb >> 24), uint8_t(sg >> 24), uint8_t(sr >> 24), uint8_t(sa >> 24)};
    };

    // Pixels whose whole neighbourhood lies in the range may be skipped.
    for (int64_t i = from; i <= to; ++i)
        if (i - size < from || i + size > to || i < SkipFrom || i > SkipTo) blurAt(i);

    std::copy(Buffer + from, Buffer + to + 1, Row + from);
}

}  // namespace qmt
