// Geometry and colour arithmetic shared by the drawing code: rectangle and
// point helpers, lightening, darkening and fading colours, Windows colour
// conversion, hue/saturation/brightness, and the Gaussian row blur of shadows.
#pragma once
#include <array>
#include <cstdint>
#include <vector>
#include "rtl/types.h"

namespace qmt {

// --- Colour and pixel records

// A colour value in memory order; read as one 32-bit value it is 0xAARRGGBB.
struct TRGBA {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
    static constexpr TRGBA FromColor(uint32_t Color) {
        return {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
    }
    constexpr uint32_t AsColor() const { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24; }
};

// One pixel of a 32-bit bitmap row.
struct TRGBTriple {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
    friend constexpr bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};
static_assert(sizeof(TRGBA) == 4 && sizeof(TRGBTriple) == 4);

constexpr int32_t MaxRowPixels = 1000001;
using TRow = TRGBTriple[MaxRowPixels];
using PRow = TRGBTriple*;  // the first pixel of a row
using TPRows = std::vector<PRow>;

struct THSBColor {
    double Hue = 0;          // degrees, 0 to below 360
    double Saturnation = 0;  // percent
    double Brightness = 0;   // percent
};

// --- Blur kernel

using TKernelSize = int32_t;  // 1 to KernelMaxSize
constexpr TKernelSize KernelMaxSize = 30;

// Weights are indexed -30..30, stored at [j + KernelMaxSize].
struct TKernel {
    TKernelSize Size = 0;  // the radius in pixels actually used
    std::array<float, 2 * KernelMaxSize + 1> Weights{};
    std::array<int32_t, 2 * KernelMaxSize + 1> IWeights{};  // 24-bit fixed point, 2^24 - 1 = 1.0
};

// --- Rectangles and points

inline int32_t RW(const TRect& R) { return R.Width(); }
inline int32_t RH(const TRect& R) { return R.Height(); }
inline float RWF(TRectF R) { return R.Width(); }
inline float RHF(TRectF R) { return R.Height(); }
inline float RW(const TRectF& R) { return RWF(R); }
inline float RH(const TRectF& R) { return RHF(R); }

// Moves R so that its top-left corner is (X, Y), keeping its size.
void RSetLocation(TRect& R, int32_t X, int32_t Y);
void RSetLocation(TRectF& R, float X, float Y);
void ROffset(TRect& R, int32_t DX, int32_t DY);
void ROffset(TRectF& R, float DX, float DY);
void RInflate(TRect& R, int32_t DX, int32_t DY);
// Not normalised: disjoint rectangles give Right < Left or Bottom < Top.
TRect RIntersect(const TRect& A, const TRect& B);
// Left <= X < Right and Top <= Y < Bottom.
bool RContains(const TRect& R, const TPoint& P);
bool RContains(const TRectF& R, const TPoint& P);
bool RContains(const TRectF& R, const TPointF& P);
bool RSame(const TRect& A, const TRect& B);
// Coordinates rounded to the nearest integer, halves to even.
TRect R2R(const TRectF& RF);
TRectF R2F(const TRect& R);
TPoint P2P(const TPointF& PF);

// --- Colours (0xAARRGGBB)

uint32_t Lighter(uint32_t Color, uint8_t Percent);
uint32_t Darker(uint32_t Color, uint8_t Percent);
// Scales the alpha by Opacity (the colour unchanged when Opacity is 1).
uint32_t AddOpacity(uint32_t Color, float Opacity);
// Colour value to Windows colour (0x00BBGGRR) and back: red and blue swapped, top byte cleared.
uint32_t Color2Win(uint32_t Color);
// A Windows colour (negative: a system colour) as an opaque colour value.
uint32_t Win2Color(rtl::TColor WinColor);
THSBColor RGBToHSB(TRGBA RGBA);
// The colour of HSB, with alpha 0 (callers add the alpha they need).
uint32_t HSVToRGB(const THSBColor& HSB);
uint32_t HSBtoRGBColor(double Hue, double Saturnation, double Brightness);

// --- Blur

// Radius is a fixed-point value with four decimals; a radius of 0 or less
// gives the identity kernel.
void MakeGaussianKernel(TKernel& K, double Radius, float MaxData, float DataGranularity);
// True when one of the Count 32-bit values at P differs from Color.
bool OneColor(const void* P, uint32_t Color, int32_t Count);
// Convolves pixels FromIndex..ToIndex of a row of N + 1 pixels with K, treating
// the range's end pixels as continuing outwards; pixels SkipFrom..SkipTo whose
// whole neighbourhood lies in the range are left as they are. Buffer holds at
// least N + 1 pixels.
void BlurRow(PRow Row, int32_t N, const TKernel& K, PRow Buffer, int32_t FromIndex, int32_t ToIndex, int32_t SkipFrom,
             int32_t SkipTo);

}  // namespace qmt
